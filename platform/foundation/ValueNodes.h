#pragma once
// The storage behind Values (private to Value.cpp and ValueArena.cpp): counted nodes, each alone
// on the heap or together in an arena that is counted as a whole.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/foundation/Value.h"

namespace value_detail {

enum class NodeType : std::uint8_t { String, Data, Array, Dictionary };

// Set by an arena's maker on a node that it placed in more than one slot.
constexpr std::uint8_t kMarkedShared = 1;

struct Arena;

struct Node {
  mutable std::atomic<std::uint32_t> refs;  // unused in an arena, which is counted instead
  NodeType type;
  std::uint8_t flags;
  Arena* arena;  // the arena that holds the node, or none
};

// A string's or data's bytes follow the node.
struct BytesNode : Node {
  std::size_t size;
  char* bytes() { return reinterpret_cast<char*>(this + 1); }
  const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
};

// The elements (Values, or dictionary entries) follow the node.
template <class Item>
struct ItemsNode : Node {
  std::size_t size;
  std::size_t capacity;
  Item* items() { return reinterpret_cast<Item*>(this + 1); }
};

BytesNode* newBytesNode(NodeType type, std::size_t size);
using ArrayNode = ItemsNode<Value>;
using DictionaryNode = ItemsNode<NSDictionary::Entry>;

// Memory handed out by bumping a pointer through blocks, all freed together.
struct Arena {
  struct Block {
    Block* next;
  };
  std::atomic<std::uint32_t> refs;
  Block* blocks;  // every block but the first, which follows this header
  char* cursor;
  char* limit;
  std::size_t nextBlockBytes;

  static Arena* create(std::size_t firstBlockBytes);
  void* allocate(std::size_t bytes);  // 8-byte aligned
  void destroy() noexcept;
};

inline BytesNode& bytesOf(const NodeRef& ref) {
  return *static_cast<BytesNode*>(ref.node());
}
inline ArrayNode& arrayOf(const NodeRef& ref) {
  return *static_cast<ArrayNode*>(ref.node());
}
inline DictionaryNode& dictionaryOf(const NodeRef& ref) {
  return *static_cast<DictionaryNode*>(ref.node());
}

}  // namespace value_detail
