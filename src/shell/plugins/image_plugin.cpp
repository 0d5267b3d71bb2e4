/*
 * Serves the "image" commands, which keep pictures in the calling web view's resource table and
 * name them by resource id. Raw RGBA goes through make_image. Bytes and files go through
 * read_image_header before the host decodes them, so only a PNG or ICO within the pixel limit
 * reaches the decoder. add_image is where every finished picture is stored, after a room check;
 * rgba and size read a stored picture back by its id.
 */
#include "shell/plugins/image_plugin.hpp"

#include "base/try.hpp"
#include "platform/file_system.hpp"
#include "platform/os_error.hpp"
#include "shell/ipc_args.hpp"
#include "shell/plugins/arg_readers.hpp"
#include "shell/plugins/image_header.hpp"

namespace vb::shell::plugins {
namespace {

Result<Json> add_image(const StatePtr& state, const PageInvocation& call,
                       Result<std::shared_ptr<ImageRecord>> image) {
  // A failed build or decode is passed on before the table is touched.
  if (!image) return fail(std::move(image).error());
  ResourceTable& table = state->resources.of(call.webview);
  // The room check comes before add, so a full table refuses the picture rather than growing.
  if (auto room = table.has_room(); !room) return fail(std::move(room).error());
  return Json(table.add(std::move(*image)));
}

Result<std::shared_ptr<ImageRecord>> image_arg(const StatePtr& state, const PageInvocation& call) {
  VB_TRY(rid, read_u32(call.command, "rid", call));
  // The id must name an ImageRecord in this web view's table; "an image" describes the expected
  // kind.
  return state->resources.of(call.webview).get_as<ImageRecord>(*rid, "an image");
}

// Only PNG and ICO of an allowed size reach the decoder.
Result<Json> decode_and_add(const StatePtr& state, const PageInvocation& call,
                            std::span<const std::uint8_t> bytes) {
  VB_TRY(header, read_image_header(bytes));
  // The decoder gets the header that was read, not just the bytes.
  return add_image(state, call, state->host->decode_image(bytes, *header));
}

}  // namespace

Result<std::string> read_image_file(std::string_view path) {
  auto bytes = platform::read_whole_file(path, kImageFileLimit);
  // Only the read-limit error gets its own message; other read errors pass through as they are.
  if (!bytes && bytes.error() == platform::kReadLimitPassed) {
    return fail("the image file is over the limit of " + std::to_string(kImageFileLimit) +
                " bytes");
  }
  return bytes;
}

PluginCommands image_plugin(const StatePtr& state) {
  return {
      "image",
      {
          // new, from_bytes and rgba are reached through hand-written functions that convert
          // the bytes.
          {"new", {}, JsonHandler([state](const PageInvocation& call) -> Result<Json> {
             VB_TRY(rgba, read_byte_list(call.command, "rgba", call));
             VB_TRY(width, read_u32(call.command, "width", call));
             VB_TRY(height, read_u32(call.command, "height", call));
             return add_image(state, call, make_image(std::move(*rgba), *width, *height));
           })},
          {"from_bytes", {}, JsonHandler([state](const PageInvocation& call) -> Result<Json> {
             VB_TRY(bytes, read_byte_list(call.command, "bytes", call));
             return decode_and_add(state, call, *bytes);
           })},
          {"from_path",
           {"fromPath", {"path"}},
           JsonHandler([state](const PageInvocation& call) -> Result<Json> {
             VB_TRY(path, ipc_read_string_arg("path", call));
             // The OS layer refuses a path holding a NUL instead of opening a shorter one.
             VB_TRY(content, read_image_file(*path));
             const auto* data = reinterpret_cast<const std::uint8_t*>(content->data());
             return decode_and_add(state, call, {data, content->size()});
           })},
          {"rgba", {}, BytesHandler([state](const PageInvocation& call) -> Result<std::string> {
             VB_TRY(image, image_arg(state, call));
             const auto& rgba = (*image)->rgba;
             // The pixels go back as raw bytes, four per pixel, rows top to bottom.
             return std::string(reinterpret_cast<const char*>(rgba.data()), rgba.size());
           })},
          {"size",
           {"size", {"rid"}},
           JsonHandler([state](const PageInvocation& call) -> Result<Json> {
             VB_TRY(image, image_arg(state, call));
             return Json{{"width", (*image)->width}, {"height", (*image)->height}};
           })},
      },
  };
}

}  // namespace vb::shell::plugins
