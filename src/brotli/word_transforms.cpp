/*
 * Appends a dictionary word to an output buffer after applying one transform picked by index from
 * a fixed table. Each transform has a prefix, a step applied to the word's own bytes, and a
 * suffix. The step either keeps the word, drops some leading or trailing bytes, or uppercases the
 * first character or every character. append_transformed_word writes the prefix, then the kept
 * slice of the word, then uppercases that slice in place inside the output, then writes the
 * suffix. The caller's word is never modified; only the copy in the output changes.
 */
#include "brotli/word_transforms.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace vb::brotli {
namespace {

// Decides what happens to the word's own bytes between prefix and suffix; only the two omit kinds
// read count.
enum class Kind : std::uint8_t { identity, omit_first, omit_last, uppercase_first, uppercase_all };

struct WordTransform {
  std::string_view prefix;
  Kind kind;
  std::uint8_t count;  // bytes omitted, for the omit kinds
  std::string_view suffix;
};

constexpr Kind I = Kind::identity;
constexpr Kind F = Kind::omit_first;
constexpr Kind L = Kind::omit_last;
constexpr Kind U1 = Kind::uppercase_first;
constexpr Kind UA = Kind::uppercase_all;

// Each row is prefix, kind, count, suffix, and its position in the array is the transform id. For
// example, id 3 is {"", F, 1, ""}, which drops the first byte, so "word" becomes "ord".
constexpr std::array<WordTransform, kWordTransformCount> kTransforms{{
    {"", I, 0, ""},          {"", I, 0, " "},
    {" ", I, 0, " "},        {"", F, 1, ""},
    {"", U1, 0, " "},        {"", I, 0, " the "},
    {" ", I, 0, ""},         {"s ", I, 0, " "},
    {"", I, 0, " of "},      {"", U1, 0, ""},
    {"", I, 0, " and "},     {"", F, 2, ""},
    {"", L, 1, ""},          {", ", I, 0, " "},
    {"", I, 0, ", "},        {" ", U1, 0, " "},
    {"", I, 0, " in "},      {"", I, 0, " to "},
    {"e ", I, 0, " "},       {"", I, 0, "\""},
    {"", I, 0, "."},         {"", I, 0, "\">"},
    {"", I, 0, "\n"},        {"", L, 3, ""},
    {"", I, 0, "]"},         {"", I, 0, " for "},
    {"", F, 3, ""},          {"", L, 2, ""},
    {"", I, 0, " a "},       {"", I, 0, " that "},
    {" ", U1, 0, ""},        {"", I, 0, ". "},
    {".", I, 0, ""},         {" ", I, 0, ", "},
    {"", F, 4, ""},          {"", I, 0, " with "},
    {"", I, 0, "'"},         {"", I, 0, " from "},
    {"", I, 0, " by "},      {"", F, 5, ""},
    {"", F, 6, ""},          {" the ", I, 0, ""},
    {"", L, 4, ""},          {"", I, 0, ". The "},
    {"", UA, 0, ""},         {"", I, 0, " on "},
    {"", I, 0, " as "},      {"", I, 0, " is "},
    {"", L, 7, ""},          {"", L, 1, "ing "},
    {"", I, 0, "\n\t"},      {"", I, 0, ":"},
    {" ", I, 0, ". "},       {"", I, 0, "ed "},
    {"", F, 9, ""},          {"", F, 7, ""},
    {"", L, 6, ""},          {"", I, 0, "("},
    {"", U1, 0, ", "},       {"", L, 8, ""},
    {"", I, 0, " at "},      {"", I, 0, "ly "},
    {" the ", I, 0, " of "}, {"", L, 5, ""},
    {"", L, 9, ""},          {" ", U1, 0, ", "},
    {"", U1, 0, "\""},       {".", I, 0, "("},
    {"", UA, 0, " "},        {"", U1, 0, "\">"},
    {"", I, 0, "=\""},       {" ", I, 0, "."},
    {".com/", I, 0, ""},     {" the ", I, 0, " of the "},
    {"", U1, 0, "'"},        {"", I, 0, ". This "},
    {"", I, 0, ","},         {".", I, 0, " "},
    {"", U1, 0, "("},        {"", U1, 0, "."},
    {"", I, 0, " not "},     {" ", I, 0, "=\""},
    {"", I, 0, "er "},       {" ", UA, 0, " "},
    {"", I, 0, "al "},       {" ", UA, 0, ""},
    {"", I, 0, "='"},        {"", UA, 0, "\""},
    {"", U1, 0, ". "},       {" ", I, 0, "("},
    {"", I, 0, "ful "},      {" ", U1, 0, ". "},
    {"", I, 0, "ive "},      {"", I, 0, "less "},
    {"", UA, 0, "'"},        {"", I, 0, "est "},
    {" ", U1, 0, "."},       {"", UA, 0, "\">"},
    {" ", I, 0, "='"},       {"", U1, 0, ","},
    {"", I, 0, "ize "},      {"", UA, 0, "."},
    {"\xc2\xa0", I, 0, ""},  {" ", I, 0, ","},
    {"", U1, 0, "=\""},      {"", UA, 0, "=\""},
    {"", I, 0, "ous "},      {"", UA, 0, ", "},
    {"", U1, 0, "='"},       {" ", U1, 0, ","},
    {" ", UA, 0, "=\""},     {" ", UA, 0, ", "},
    {"", UA, 0, ","},        {"", UA, 0, "("},
    {"", UA, 0, ". "},       {" ", UA, 0, "."},
    {"", UA, 0, "='"},       {" ", UA, 0, ". "},
    {" ", U1, 0, "=\""},     {" ", UA, 0, "='"},
    {" ", U1, 0, "='"},
}};

// Uppercases the character starting at word[at] the way the format defines it (a plain bit flip,
// also for multi-byte sequences); returns how many bytes it spans. Bytes past the word stay as they
// are.
std::size_t uppercase_at(std::span<std::uint8_t> word, std::size_t at) {
  // The lead byte sets the span: below 0xc0 it is one byte, below 0xe0 two bytes, otherwise three.
  // Only ASCII letters change in the one-byte case.
  const std::uint8_t lead = word[at];
  if (lead < 0xc0) {
    if (lead >= 'a' && lead <= 'z') word[at] = static_cast<std::uint8_t>(lead ^ 32U);
    return 1;
  }
  if (lead < 0xe0) {
    // A sequence cut off by the word's end is left unflipped but still reports its full length.
    // The caller's loop uses at < size, so stepping past the end simply stops it.
    if (at + 1 < word.size()) word[at + 1] = static_cast<std::uint8_t>(word[at + 1] ^ 32U);
    return 2;
  }
  // For three-byte spans, the third byte is XORed with 5 rather than the second byte with 32.
  if (at + 2 < word.size()) word[at + 2] = static_cast<std::uint8_t>(word[at + 2] ^ 5U);
  return 3;
}

void append_text(std::vector<std::uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

void append_transformed_word(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> word,
                             std::size_t transform_id) {
  // at() throws std::out_of_range for an id of kWordTransformCount or more instead of reading past
  // the table.
  const WordTransform& transform = kTransforms.at(transform_id);
  append_text(out, transform.prefix);

  std::size_t begin = 0;
  std::size_t end = word.size();
  // The min clamp turns an over-long omit into an empty slice. For example, count 9 on a 4-byte
  // word gives begin = end = 4.
  if (transform.kind == Kind::omit_first) begin = std::min<std::size_t>(transform.count, end);
  if (transform.kind == Kind::omit_last) end -= std::min<std::size_t>(transform.count, end);
  // Records where the word starts in out, so uppercasing touches neither the prefix nor earlier
  // output.
  const std::size_t start = out.size();
  out.insert(out.end(), word.begin() + static_cast<std::ptrdiff_t>(begin),
             word.begin() + static_cast<std::ptrdiff_t>(end));

  // The span is taken after the insert, because the insert may reallocate out. It is used before
  // the suffix is appended, so only the word bytes are changed.
  const std::span<std::uint8_t> written(out.data() + start, out.size() - start);
  if (transform.kind == Kind::uppercase_first && !written.empty()) uppercase_at(written, 0);
  if (transform.kind == Kind::uppercase_all) {
    // Steps one character at a time. For example, "the" is three one-byte steps and becomes "THE".
    for (std::size_t at = 0; at < written.size();) at += uppercase_at(written, at);
  }
  append_text(out, transform.suffix);
}

}  // namespace vb::brotli
