// Menu operations in any order: a menu stays a tree (one parent an item, parents kept right),
// within the depth limit, and the search finds what a plain recursive search finds.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "shell/plugins/menu_model.hpp"

using vb::shell::plugins::kMenuDepthLimit;
using vb::shell::plugins::MenuKind;
using vb::shell::plugins::MenuNode;

namespace {

// Reads the fuzz bytes one at a time; once they run out, next() returns 0, so every choice still
// gets a value.
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t next() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
};

// Pre-order search in child order that returns the first match; the root's own id is never
// compared.
std::shared_ptr<MenuNode> reference_find(const MenuNode& root, const std::string& id) {
  for (const auto& child : root.children) {
    if (child->id == id) return child;
    if (auto found = reference_find(*child, id)) return found;
  }
  return nullptr;
}

// Walks every node reachable from the pool, including nodes that only a menu still holds, and
// aborts on any broken tree rule.
void check(const std::vector<std::shared_ptr<MenuNode>>& pool) {
  std::set<const MenuNode*> seen_as_child;
  std::vector<const MenuNode*> pending;
  for (const auto& n : pool) pending.push_back(n.get());
  std::set<const MenuNode*> visited;
  while (!pending.empty()) {
    const MenuNode* n = pending.back();
    pending.pop_back();
    // The visited set keeps a cycle from looping forever here; the depth walk below catches the
    // cycle.
    if (!visited.insert(n).second) continue;
    // Only containers may have children.
    if (!n->is_container() && !n->children.empty()) std::abort();
    for (const auto& child : n->children) {
      if (child->parent != n) std::abort();
      // A node met as a child twice has two parents or sits twice in one list.
      if (!seen_as_child.insert(child.get()).second) std::abort();  // two places
      // A menu-kind node may only be a root.
      if (child->kind == MenuKind::menu) std::abort();
      pending.push_back(child.get());
    }
  }
  for (const MenuNode* n : visited) {
    std::size_t depth = 0;
    for (const MenuNode* up = n->parent; up; up = up->parent) {
      // Counting ancestors against the limit also stops on a cycle, because a cycle keeps climbing
      // past it.
      if (++depth > kMenuDepthLimit) std::abort();  // too deep, or a cycle
    }
    // Depth above plus menu_height below must fit the limit, e.g. a node two levels down with
    // menu_height 3 needs a limit of at least 5.
    if (depth + vb::shell::plugins::menu_height(*n) > kMenuDepthLimit) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  std::vector<std::shared_ptr<MenuNode>> pool;
  // Picks may return the same node more than once, so insert can be asked to add a node twice, or
  // to put a node into itself.
  auto pick = [&]() -> std::shared_ptr<MenuNode> {
    if (pool.empty()) return nullptr;
    return pool[in.next() % pool.size()];
  };
  while (in.size > 0) {
    switch (in.next() % 7) {
      case 0: {
        // Caps the pool at 64 live handles; further creations are skipped.
        if (pool.size() >= 64) break;
        auto n = std::make_shared<MenuNode>();
        n->kind = static_cast<MenuKind>(in.next() % 6);
        // Ids come from only four letters, so duplicates are common and menu_find's first-match
        // order is tested.
        n->id = std::string(1, static_cast<char>('a' + in.next() % 4));
        n->rid = static_cast<std::uint32_t>(pool.size() + 1);
        pool.push_back(std::move(n));
        break;
      }
      case 1: {
        auto parent = pick();
        if (!parent) break;
        std::vector<std::shared_ptr<MenuNode>> items(1 + in.next() % 3);
        for (auto& item : items) item = pick();
        const std::size_t before = parent->children.size();
        // Position may lie one past the end, e.g. 3 children allow 0 to 4, so out-of-range inserts
        // test refusal.
        const std::size_t position = in.next() % (before + 2);
        if (vb::shell::plugins::menu_insert(*parent, items, position)) {
          // On success the items sit together at position, in the given order.
          if (parent->children.size() != before + items.size()) std::abort();
          for (std::size_t i = 0; i < items.size(); ++i) {
            if (parent->children[position + i] != items[i]) std::abort();
          }
        } else if (parent->children.size() != before) {
          std::abort();  // a refusal changes nothing
        }
        break;
      }
      case 2: {
        auto parent = pick();
        if (!parent) break;
        // Position can equal the child count, which tests removal one past the end.
        const std::size_t position = in.next() % (parent->children.size() + 1);
        if (auto removed = vb::shell::plugins::menu_remove_at(*parent, position)) {
          // A removed node must be detached from its old parent.
          if ((*removed)->parent) std::abort();
        }
        break;
      }
      case 3: {
        auto parent = pick();
        auto item = pick();
        if (!parent || !item) break;
        // A successful remove must also clear the item's parent link.
        if (vb::shell::plugins::menu_remove(*parent, *item) && item->parent) std::abort();
        break;
      }
      case 4: {
        auto root = pick();
        if (!root) break;
        const std::string id(1, static_cast<char>('a' + in.next() % 4));
        // menu_find must return the same node as the reference, including null.
        if (vb::shell::plugins::menu_find(*root, id) != reference_find(*root, id)) std::abort();
        break;
      }
      case 5: {
        // The page closes its handle; a node held by a menu lives on there.
        if (pool.empty()) break;
        pool.erase(pool.begin() + in.next() % pool.size());
        break;
      }
      case 6: {
        // Renaming in place lets later finds run over ids changed inside an existing tree.
        if (auto n = pick()) n->id = std::string(1, static_cast<char>('a' + in.next() % 4));
        break;
      }
    }
    // Checking after every operation makes the first step that breaks a rule the one that aborts.
    check(pool);
  }
  return 0;
}
