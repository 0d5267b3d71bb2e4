/*
 * Product texts, version, identifier, maker host, start page and main window label, as constexpr
 * views read by the settings and context builders.
 */
#pragma once
// The program's compiled-in facts, each written once.

#include <string_view>

namespace vb::context {

inline constexpr std::string_view kProductName = "Zelvanto Vorbeline";
inline constexpr std::string_view kVersionText = "0.1.0";
inline constexpr std::string_view kDescription = "Zelvanto Vorbeline - notes Markdown WYSIWYG";
inline constexpr std::string_view kPackageName = "zelvanto_vorbeline";
inline constexpr std::string_view kIdentifier = "com.zelvanto.vorbeline";
inline constexpr std::string_view kMakerHost = "notes.zelvanto.com";
// Must parse as a URL; otherwise build_app_settings fails and the context is never built.
inline constexpr std::string_view kStartPage = "https://notes.zelvanto.com/editor/";
inline constexpr std::string_view kMainWindowLabel = "main";

}  // namespace vb::context
