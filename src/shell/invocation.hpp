#pragma once
// One page call as the shell hands it to a command handler, and its one-shot answer path.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/reply_slot.hpp"

namespace vb::shell {

struct CommandGrant;

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// The argument payload: a JSON value (normally an object) or raw bytes.
using Payload = std::variant<Json, Bytes>;

class ShellServices;

// The calling document of a web view as commands see it. Implementations are thread-safe: a
// command on a worker thread may send channel pieces; the shell carries them to that document.
class WebviewTarget {
 public:
  virtual ~WebviewTarget() = default;
  virtual const std::string& label() const = 0;
  virtual const std::string& window_label() const = 0;
  // Hands the page callback `channel_id` the object {"message": <json_message>, "index": index}.
  virtual void channel_send(std::uint32_t channel_id, std::uint64_t index,
                            std::string json_message) = 0;
  // Runs the page callback `channel_id` with the end marker "{ end: true, index: N }".
  virtual void channel_end(std::uint32_t channel_id, std::uint64_t index) = 0;
  // Hands the callback {"message": {"full": every text of this channel so far, "token": text},
  // "index": index} while carrying only `text`: the page's bridge rebuilds "full".
  virtual void channel_send_text(std::uint32_t channel_id, std::uint64_t index,
                                 std::string_view text) = 0;
  // Takes a piece parked for this document by its id; nothing for an id it does not hold.
  virtual std::optional<std::string> take_parked_piece(std::string_view /*id*/) {
    return std::nullopt;
  }
  // Runs `release` once when this document ends (at once when it already has). One release per
  // `owner`: a later one from the same owner replaces it, and an empty one forgets the owner's.
  // Runs on the thread that answers the document's messages; it must not wait. Targets that
  // never end never run it.
  virtual void on_document_end(const void* /*owner*/, std::function<void()> /*release*/) {}
  // True when this document holds more undelivered pieces than it takes at once: the sender
  // `owner` should send nothing more until `ready` runs (once, on any thread, when the pieces
  // are back under the bound or the document has ended; it must not wait). One `ready` per
  // owner, a later one replaces it. False, `ready` dropped, when there is room.
  virtual bool hold_back(const void* /*owner*/, std::function<void()> /*ready*/) { return false; }
  // The running application's services (dialogs, resources). Never null while the app runs.
  virtual std::shared_ptr<ShellServices> shell() const = 0;
};

using WebviewHandle = std::shared_ptr<WebviewTarget>;

struct PageInvocation {
  std::string command;
  Payload payload = Json::object();
  WebviewHandle webview;
  std::vector<const CommandGrant*> grants;
  ReplySlot reply;
};

// The program's handler of application commands: true when it serves the name (and then answers
// exactly once), false to let the shell answer "Command NAME not found".
using CommandHandler = std::function<bool(PageInvocation)>;

}  // namespace vb::shell
