/*
 * Builds Values whose contents (long strings, data, array and dictionary storage) sit as nodes in
 * one Arena that is counted as a whole. Each node is placed with a zero count and a pointer to its
 * arena, then handed out by borrowing a NodeRef. Arrays and dictionaries start with default items
 * for the caller to fill through the returned pointer, and a filled dictionary then goes through
 * order(). alias(), keyAlias() and markShared() act on values already made.
 */
#include "platform/foundation/ValueArena.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "platform/foundation/ValueNodes.h"

using value_detail::Arena;
using value_detail::BytesNode;
using value_detail::NodeRef;
using value_detail::NodeType;
using Entry = NSDictionary::Entry;

namespace {

template <class NodeT>
NodeT* placeNode(Arena* arena, NodeType type, std::size_t extraBytes) {
  auto* node = static_cast<NodeT*>(arena->allocate(sizeof(NodeT) + extraBytes));
  // The arena hands back raw memory, so the atomic count must be constructed in place before any
  // use.
  new (&node->refs) std::atomic<std::uint32_t>(0);
  node->type = type;
  node->flags = 0;
  node->arena = arena;
  return node;
}

BytesNode* placeBytes(Arena* arena, NodeType type, std::size_t size) {
  auto* node = placeNode<BytesNode>(arena, type, size);
  node->size = size;
  return node;
}

template <class Item>
value_detail::ItemsNode<Item>* placeItems(Arena* arena, NodeType type, std::size_t count) {
  auto* node = placeNode<value_detail::ItemsNode<Item>>(arena, type, count * sizeof(Item));
  node->size = count;
  node->capacity = count;
  Item* items = node->items();
  // Items are constructed so that the caller can fill them by plain assignment.
  for (std::size_t i = 0; i < count; ++i) new (items + i) Item();
  return node;
}

}  // namespace

ValueArena::ValueArena(std::size_t expectedBytes) : arena_(Arena::create(expectedBytes)) {}

ValueArena::~ValueArena() {
  // The ValueArena holds one count on the arena; the memory is freed only when that count was the
  // last, so copied values keep it alive.
  if (arena_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) arena_->destroy();
}

NSString ValueArena::key(std::string_view text) {
  // Short text stays inline in the NSString and uses no arena memory.
  if (text.size() <= NSString::kInline) return NSString(text);
  BytesNode* node = placeBytes(arena_, NodeType::String, text.size());
  std::memcpy(node->bytes(), text.data(), text.size());
  return NSString(NodeRef::borrow(node));
}

Value ValueArena::string(std::string_view text) {
  return Value(key(text));
}

char* ValueArena::stringRoom(std::size_t capacity) {
  return placeBytes(arena_, NodeType::String, capacity)->bytes();
}

Value ValueArena::stringInRoom(char* room, std::size_t size) {
  if (size <= NSString::kInline) return Value(NSString(std::string_view(room, size)));
  // stringRoom returned bytes(), which lies just past its BytesNode, so stepping back one node
  // recovers the header; size must not exceed the capacity asked for.
  BytesNode* node = reinterpret_cast<BytesNode*>(room) - 1;
  node->size = size;
  return Value(NSString(NodeRef::borrow(node)));
}

Value ValueArena::data(std::span<const std::uint8_t> bytes) {
  Value value;
  value.kind_ = Value::Kind::Data;
  // With no bytes, no node is placed and the value keeps an empty reference.
  new (&value.data_) NodeRef();
  if (!bytes.empty()) {
    BytesNode* node = placeBytes(arena_, NodeType::Data, bytes.size());
    std::memcpy(node->bytes(), bytes.data(), bytes.size());
    value.data_ = NodeRef::borrow(node);
  }
  return value;
}

Value ValueArena::array(std::size_t count, Value*& elements) {
  Value value{NSArray()};
  elements = nullptr;
  // An empty array places no node and leaves elements null.
  if (count == 0) return value;
  auto* node = placeItems<Value>(arena_, NodeType::Array, count);
  value.array_.node_ = NodeRef::borrow(node);
  elements = node->items();
  return value;
}

Value ValueArena::dictionary(std::size_t count, Entry*& entries) {
  Value value{NSDictionary()};
  entries = nullptr;
  if (count == 0) return value;
  auto* node = placeItems<Entry>(arena_, NodeType::Dictionary, count);
  value.dictionary_.node_ = NodeRef::borrow(node);
  entries = node->items();
  return value;
}

void ValueArena::order(Value& dictionary) {
  if (!dictionary.dictionary_.node_) return;
  auto& node = value_detail::dictionaryOf(dictionary.dictionary_.node_);
  Entry* first = node.items();
  Entry* last = first + node.size;
  const auto less = [](const Entry& a, const Entry& b) { return a.first.view() < b.first.view(); };
  // Lists usually come with their keys in order and once each.
  if (std::adjacent_find(first, last,
                         [&](const Entry& a, const Entry& b) { return !less(a, b); }) == last) {
    return;
  }
  // Stable sorting keeps repeated keys in input order, so the loop below can keep the last. Keys
  // b, a, b with values 1, 2, 3 sort to a:2, b:1, b:3, and the loop leaves a:2, b:3 with size 2.
  std::stable_sort(first, last, less);
  std::size_t out = 0;
  for (std::size_t i = 0; i < node.size; ++i) {
    // A key equal to the last one kept overwrites that entry's value instead of taking a new slot.
    if (out > 0 && first[out - 1].first == first[i].first) {
      first[out - 1].second = std::move(first[i].second);
      continue;
    }
    if (out != i) first[out] = std::move(first[i]);
    ++out;
  }
  node.size = out;
}

Value ValueArena::alias(const Value& value) {
  const NodeRef* ref = value.nodeRef();
  // Values with no node (null, numbers, inline strings) are returned as plain copies.
  if (!ref || !*ref) return value;
  assert(ref->node()->arena && "alias() takes values made by an arena");
  Value out;
  out.kind_ = value.kind_;
  NodeRef borrowed = NodeRef::borrow(ref->node());
  switch (value.kind_) {
    case Value::Kind::String:
      new (&out.string_) NSString(std::move(borrowed));
      break;
    case Value::Kind::Data:
      new (&out.data_) NodeRef(std::move(borrowed));
      break;
    case Value::Kind::Array:
      new (&out.array_) NSArray();
      out.array_.node_ = std::move(borrowed);
      break;
    case Value::Kind::Dictionary:
      new (&out.dictionary_) NSDictionary();
      out.dictionary_.node_ = std::move(borrowed);
      break;
    default:
      break;
  }
  return out;
}

NSString ValueArena::keyAlias(const Value& string) {
  const NSString& text = string.asString();
  // An inline string has no node to borrow and is returned as a copy.
  if (!text.isShared()) return text;
  assert(text.ref().node()->arena && "keyAlias() takes strings made by an arena");
  return NSString(NodeRef::borrow(text.ref().node()));
}

void ValueArena::markShared(const Value& value) {
  if (const NodeRef* ref = value.nodeRef(); ref && *ref)
    ref->node()->flags |= value_detail::kMarkedShared;
}
