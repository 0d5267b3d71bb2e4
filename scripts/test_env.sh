# What the tests need of the environment, whatever the login gave: a fresh root login sets no
# locale, and without a UTF-8 one Wine drops every file name that is not ASCII.
export LANG=C.UTF-8
export LC_ALL=C.UTF-8
