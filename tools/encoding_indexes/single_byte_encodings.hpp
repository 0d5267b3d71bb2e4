#pragma once
// The web's single-byte encodings, each with its index's name and the build machine's ICU
// converter for it: what the index tool reads and what the decoder tests check.

namespace vb::encoding_indexes {

struct SingleByteEncoding {
  const char* index;      // "index-<index>.txt" in the standard
  const char* name;       // the encoding's name, as the decoders take it
  const char* converter;  // nullptr: the tool writes this index out itself
};

inline constexpr SingleByteEncoding kSingleByteEncodings[] = {
    {"ibm866", "IBM866", "ibm-866"},
    {"iso-8859-2", "ISO-8859-2", "ISO-8859-2"},
    {"iso-8859-3", "ISO-8859-3", "ISO-8859-3"},
    {"iso-8859-4", "ISO-8859-4", "ISO-8859-4"},
    {"iso-8859-5", "ISO-8859-5", "ISO-8859-5"},
    {"iso-8859-6", "ISO-8859-6", "ISO-8859-6"},
    {"iso-8859-7", "ISO-8859-7", "ISO-8859-7"},
    {"iso-8859-8", "ISO-8859-8", "ISO-8859-8"},
    {"iso-8859-10", "ISO-8859-10", "iso-8859_10-1998"},
    {"iso-8859-13", "ISO-8859-13", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14", "iso-8859_14-1998"},
    {"iso-8859-15", "ISO-8859-15", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16", nullptr},
    {"koi8-r", "KOI8-R", "KOI8-R"},
    {"koi8-u", "KOI8-U", "KOI8-U"},
    {"macintosh", "macintosh", "macintosh"},
    {"windows-874", "windows-874", "windows-874"},
    {"windows-1250", "windows-1250", "windows-1250"},
    {"windows-1251", "windows-1251", "windows-1251"},
    {"windows-1252", "windows-1252", "windows-1252"},
    {"windows-1253", "windows-1253", "windows-1253"},
    {"windows-1254", "windows-1254", "windows-1254"},
    {"windows-1255", "windows-1255", "windows-1255"},
    {"windows-1256", "windows-1256", "windows-1256"},
    {"windows-1257", "windows-1257", "windows-1257"},
    {"windows-1258", "windows-1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic", "x-mac-cyrillic"},
};

}  // namespace vb::encoding_indexes
