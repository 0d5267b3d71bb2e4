# The packed local page and the window icon (built in page/ and icons/) join the context library.
target_link_libraries(vb_context PUBLIC vb_assets)
