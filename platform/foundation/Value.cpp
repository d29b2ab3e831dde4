/*
 * Implements the shared, copy-on-write storage behind Value. Strings, data, arrays and
 * dictionaries keep their contents in nodes: heap nodes that count themselves, or nodes inside an
 * Arena that counts once for all of them, so retain and release choose the counter by node->arena.
 * NSArray and NSDictionary route every change through writableItems, which returns a node's own
 * items only when this reference is the sole holder, and otherwise copies or moves them into a
 * fresh node. Value is a tagged union whose copy, move and destroy dispatch on kind_, and
 * describe() renders any value as bounded text.
 */
#include "platform/foundation/Value.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <variant>

#include "platform/foundation/ValueNodes.h"

namespace value_detail {

namespace {

void* allocateNode(std::size_t bytes) {
  return ::operator new(bytes);
}

// Allocates the header and extraBytes of trailing storage in one block and starts the count at 1,
// the count the caller hands to NodeRef::adopt.
template <class NodeT>
NodeT* newHeapNode(NodeType type, std::size_t extraBytes) {
  auto* node = static_cast<NodeT*>(allocateNode(sizeof(NodeT) + extraBytes));
  new (&node->refs) std::atomic<std::uint32_t>(1);
  node->type = type;
  node->flags = 0;
  node->arena = nullptr;
  return node;
}

// Only the first size slots hold constructed items; slots up to capacity are raw memory and are
// skipped.
template <class Item>
void destroyItems(ItemsNode<Item>& node) noexcept {
  Item* items = node.items();
  for (std::size_t i = 0; i < node.size; ++i) items[i].~Item();
}

// String and data nodes hold plain bytes; array and dictionary nodes destroy their items first,
// which releases any nested nodes, before the block is freed.
void destroyNode(Node* node) noexcept {
  switch (node->type) {
    case NodeType::String:
    case NodeType::Data:
      break;
    case NodeType::Array:
      destroyItems(*static_cast<ArrayNode*>(node));
      break;
    case NodeType::Dictionary:
      destroyItems(*static_cast<DictionaryNode*>(node));
      break;
  }
  ::operator delete(node);
}

}  // namespace

// A node inside an arena adds to the arena's one count, so the whole arena lives while any value
// in it is referenced; a heap node counts itself.
void retain(const Node* node) noexcept {
  if (Arena* arena = node->arena) {
    arena->refs.fetch_add(1, std::memory_order_relaxed);
  } else {
    node->refs.fetch_add(1, std::memory_order_relaxed);
  }
}

// acq_rel on the decrement makes every earlier use by other holders visible to the holder that
// drops the last count and frees the node or the whole arena.
void release(const Node* node) noexcept {
  if (Arena* arena = node->arena) {
    if (arena->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) arena->destroy();
  } else if (node->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    destroyNode(const_cast<Node*>(node));
  }
}

// The bytes after the header are left for the caller to fill.
BytesNode* newBytesNode(NodeType type, std::size_t size) {
  auto* node = newHeapNode<BytesNode>(type, size);
  node->size = size;
  return node;
}

// Starts empty with room for capacity items; callers construct items in place and raise size
// afterwards.
template <class Item>
ItemsNode<Item>* newItemsNode(NodeType type, std::size_t capacity) {
  auto* node = newHeapNode<ItemsNode<Item>>(type, capacity * sizeof(Item));
  node->size = 0;
  node->capacity = capacity;
  return node;
}

// A node of items that only this reference holds, with room for capacity items: the node itself
// when it is on the heap, held once and large enough; else a copy (or, when held once, the items
// moved into a larger node).
template <class Item>
Item* writableItems(NodeRef& ref, NodeType type, std::size_t capacity) {
  auto* node = static_cast<ItemsNode<Item>*>(ref.node());
  // Arena nodes are never written in place, since the count they would be judged by belongs to the
  // arena rather than to the node.
  const bool unique = node && !node->arena && node->refs.load(std::memory_order_acquire) == 1;
  if (unique && node->capacity >= capacity) return node->items();
  const std::size_t size = node ? node->size : 0;
  // A sole holder at least doubles its capacity, and every new node has room for at least 4.
  // Example: a unique node of capacity 4 holding 4 items asked for 5 gets max(5, 4, 8) = 8.
  std::size_t room = std::max(capacity, size);
  if (unique) room = std::max(room, node->capacity * 2);
  auto* fresh = newItemsNode<Item>(type, std::max<std::size_t>(room, 4));
  Item* to = fresh->items();
  // Items are moved and their shells destroyed, then the old block is freed directly rather than
  // through destroyNode, which would destroy the items a second time; detach keeps the NodeRef
  // from releasing it.
  if (unique) {
    Item* from = node->items();
    for (std::size_t i = 0; i < size; ++i) {
      new (to + i) Item(std::move(from[i]));
      from[i].~Item();
    }
    ref.detach();
    ::operator delete(node);
  } else if (node) {
    // Shared: each item is copied, which retains its nested nodes, and the old node stays with its
    // other holders; assigning ref below drops this reference's count on it.
    const Item* from = node->items();
    for (std::size_t i = 0; i < size; ++i) new (to + i) Item(from[i]);
  }
  fresh->size = size;
  ref = NodeRef::adopt(fresh);
  return to;
}

Arena* Arena::create(std::size_t firstBlockBytes) {
  // Rounds up to at least 256 and to a multiple of 8, so 300 becomes 304; this first block sits
  // right after the Arena header in the same allocation and is freed with it.
  firstBlockBytes = (std::max<std::size_t>(firstBlockBytes, 256) + 7) & ~std::size_t{7};
  auto* arena = static_cast<Arena*>(::operator new(sizeof(Arena) + firstBlockBytes));
  new (&arena->refs) std::atomic<std::uint32_t>(1);
  arena->blocks = nullptr;
  arena->cursor = reinterpret_cast<char*>(arena + 1);
  arena->limit = arena->cursor + firstBlockBytes;
  arena->nextBlockBytes = std::max<std::size_t>(firstBlockBytes, 4096);
  return arena;
}

void* Arena::allocate(std::size_t bytes) {
  // Every allocation keeps 8-byte alignment: a 13-byte request takes 16.
  bytes = (bytes + 7) & ~std::size_t{7};
  if (static_cast<std::size_t>(limit - cursor) >= bytes) {
    void* p = cursor;
    cursor += bytes;
    return p;
  }
  constexpr std::size_t kMaxBlock = std::size_t{1} << 20;
  // A large request gets a block of its own, and the current block stays in use.
  if (bytes > nextBlockBytes / 4) {
    auto* block = static_cast<Block*>(::operator new(sizeof(Block) + bytes));
    block->next = blocks;
    blocks = block;
    return block + 1;
  }
  // Otherwise a new block becomes current, whatever was left in the old one is not used again, and
  // the next block doubles, up to 1 MiB.
  auto* block = static_cast<Block*>(::operator new(sizeof(Block) + nextBlockBytes));
  block->next = blocks;
  blocks = block;
  cursor = reinterpret_cast<char*>(block + 1);
  limit = cursor + nextBlockBytes;
  nextBlockBytes = std::min(nextBlockBytes * 2, kMaxBlock);
  void* p = cursor;
  cursor += bytes;
  return p;
}

// Frees each extra block in the list, then the arena allocation, which holds the first block.
void Arena::destroy() noexcept {
  for (Block* block = blocks; block;) {
    Block* next = block->next;
    ::operator delete(block);
    block = next;
  }
  ::operator delete(this);
}

}  // namespace value_detail

using value_detail::BytesNode;
using value_detail::NodeRef;
using value_detail::NodeType;

// --- NSString ---

NSString::NSString(std::string_view text) {
  // Up to 15 bytes sit inline with the length in byte 15; longer text goes to a counted String
  // node and byte 15 becomes kShared (0xFF), a value no inline length can take.
  if (text.size() <= kInline) {
    // Empty text is not copied, since its data pointer may be null.
    if (!text.empty()) std::memcpy(raw_, text.data(), text.size());
    raw_[kTag] = static_cast<unsigned char>(text.size());
    return;
  }
  BytesNode* node = value_detail::newBytesNode(NodeType::String, text.size());
  std::memcpy(node->bytes(), text.data(), text.size());
  new (raw_) NodeRef(NodeRef::adopt(node));
  raw_[kTag] = kShared;
}

NSString::NSString(NodeRef node) noexcept {
  new (raw_) NodeRef(std::move(node));
  raw_[kTag] = kShared;
}

// An inline string is copied bytewise, tag included; a shared one copies the NodeRef, which adds a
// count.
NSString::NSString(const NSString& other) noexcept {
  if (other.isShared()) {
    new (raw_) NodeRef(other.ref());
    raw_[kTag] = kShared;
  } else {
    std::memcpy(raw_, other.raw_, sizeof raw_);
  }
}

// After the reference is taken, the source's emptied NodeRef is destroyed and its tag set to 0,
// leaving it an empty inline string; an inline source is left unchanged.
NSString::NSString(NSString&& other) noexcept {
  if (other.isShared()) {
    new (raw_) NodeRef(std::move(other.ref()));
    raw_[kTag] = kShared;
    other.ref().~NodeRef();
    other.raw_[kTag] = 0;
  } else {
    std::memcpy(raw_, other.raw_, sizeof raw_);
  }
}

// The copy holds its own count before this string releases its old one.
NSString& NSString::operator=(const NSString& other) noexcept {
  if (this != &other) {
    NSString copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// Destroys and rebuilds in place; the move constructor is noexcept, so no destroyed object is left
// behind.
NSString& NSString::operator=(NSString&& other) noexcept {
  if (this != &other) {
    this->~NSString();
    new (this) NSString(std::move(other));
  }
  return *this;
}

std::string_view NSString::view() const noexcept {
  if (isShared()) {
    const BytesNode& node = value_detail::bytesOf(ref());
    return {node.bytes(), node.size};
  }
  // Inline: byte 15 is the length, at most 15.
  return {reinterpret_cast<const char*>(raw_), raw_[kTag]};
}

// --- NSArray ---

NSArray::NSArray(std::initializer_list<Value> elements)
    : NSArray(elements.begin(), elements.end()) {}

// Each null is constructed in place, and size is raised only once all of them exist.
NSArray::NSArray(std::size_t count) {
  if (count == 0) return;
  Value* items = writable(count);
  for (std::size_t i = 0; i < count; ++i) new (items + i) Value();
  value_detail::arrayOf(node_).size = count;
}

NSArray::NSArray(const Value* first, const Value* last) {
  const auto count = static_cast<std::size_t>(last - first);
  if (count == 0) return;
  Value* items = writable(count);
  for (std::size_t i = 0; i < count; ++i) new (items + i) Value(first[i]);
  value_detail::arrayOf(node_).size = count;
}

std::size_t NSArray::size() const noexcept {
  return node_ ? value_detail::arrayOf(node_).size : 0;
}

const Value* NSArray::data() const noexcept {
  return node_ ? value_detail::arrayOf(node_).items() : nullptr;
}

const Value& NSArray::at(std::size_t index) const {
  if (index >= size()) throw std::out_of_range("NSArray::at: index past the end");
  return data()[index];
}

// Unshares before handing out the reference, so a write cannot reach other holders of the same
// node.
Value& NSArray::operator[](std::size_t index) {
  return writable(size())[index];
}

Value& NSArray::at(std::size_t index) {
  if (index >= size()) throw std::out_of_range("NSArray::at: index past the end");
  return writable(size())[index];
}

Value* NSArray::writable(std::size_t capacity) {
  return value_detail::writableItems<Value>(node_, NodeType::Array, capacity);
}

// writable(n + 1) unshares or grows first, then the new element is built in the spare slot past
// size.
void NSArray::push_back(Value value) {
  const std::size_t n = size();
  Value* items = writable(n + 1);
  new (items + n) Value(std::move(value));
  value_detail::arrayOf(node_).size = n + 1;
}

void NSArray::reserve(std::size_t capacity) {
  if (capacity > size()) writable(capacity);
}

bool NSArray::operator==(const NSArray& other) const noexcept {
  // Arrays on the same node, including two empty ones with none, are equal without comparing
  // elements.
  if (node_.node() == other.node_.node()) return true;
  return std::equal(begin(), end(), other.begin(), other.end());
}

// --- NSDictionary ---

namespace {

using Entry = NSDictionary::Entry;

bool keyLess(const Entry& a, const Entry& b) {
  return a.first.view() < b.first.view();
}

// Sorts by key and keeps one entry per key: the last of repeated ones when lastWins, else the
// first.
void orderAndMerge(std::vector<Entry>& entries, bool lastWins) {
  // The is_sorted check skips sorting input already in order; stable_sort keeps repeated keys in
  // input order, so first and last among them stay meaningful.
  if (!std::is_sorted(entries.begin(), entries.end(), keyLess)) {
    std::stable_sort(entries.begin(), entries.end(), keyLess);
  }
  std::size_t out = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Compacts in place, with out counting the entries kept. Example with lastWins and keys a,
    // b(1), b(2): b(2) overwrites b(1), and out ends at 2.
    if (out > 0 && entries[out - 1].first == entries[i].first) {
      if (lastWins) entries[out - 1] = std::move(entries[i]);
      continue;
    }
    if (out != i) entries[out] = std::move(entries[i]);
    ++out;
  }
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(out), entries.end());
}

}  // namespace

NSDictionary::NSDictionary(std::initializer_list<Entry> entries) {
  std::vector<Entry> ordered(entries);
  // The first of repeated keys is kept here, so fromEntries finds no repeats left.
  orderAndMerge(ordered, false);
  *this = fromEntries(std::move(ordered));
}

NSDictionary NSDictionary::fromEntries(std::vector<Entry> entries) {
  // Entries are then moved into one node with room for entries.size(), at least 4.
  orderAndMerge(entries, true);
  NSDictionary dictionary;
  if (entries.empty()) return dictionary;
  Entry* items = dictionary.writable(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) new (items + i) Entry(std::move(entries[i]));
  value_detail::dictionaryOf(dictionary.node_).size = entries.size();
  return dictionary;
}

std::size_t NSDictionary::size() const noexcept {
  return node_ ? value_detail::dictionaryOf(node_).size : 0;
}

const Entry* NSDictionary::begin() const noexcept {
  return node_ ? value_detail::dictionaryOf(node_).items() : nullptr;
}

// Binary search over the sorted keys; an empty dictionary has begin() and end() both null and
// answers end().
const Entry* NSDictionary::find(std::string_view key) const noexcept {
  const Entry* first = begin();
  const Entry* last = end();
  const Entry* it = std::lower_bound(
      first, last, key, [](const Entry& e, std::string_view k) { return e.first.view() < k; });
  return it != last && it->first.view() == key ? it : last;
}

const Value& NSDictionary::at(std::string_view key) const {
  const Entry* it = find(key);
  if (it == end()) throw std::out_of_range("NSDictionary::at: no such key");
  return it->second;
}

Entry* NSDictionary::writable(std::size_t capacity) {
  return value_detail::writableItems<Entry>(node_, NodeType::Dictionary, capacity);
}

Entry& NSDictionary::slot(NSString&& key, bool& inserted) {
  const Entry* first = begin();
  // Keeps an index rather than a pointer because writable below may move the entries to a new
  // node.
  const auto index =
      static_cast<std::size_t>(std::lower_bound(first, end(), key,
                                                [](const Entry& e, const NSString& k) {
                                                  return e.first.view() < k.view();
                                                }) -
                               first);
  const std::size_t n = size();
  // Even an existing key goes through writable, so the caller gets an unshared entry to change.
  inserted = index == n || first[index].first != key;
  if (!inserted) return writable(n)[index];
  Entry* items = writable(n + 1);
  if (index == n) {
    new (items + n) Entry{std::move(key), Value()};
  } else {
    // Slot n is raw memory and must be move-constructed; the slots below it are move-assigned.
    // Example: keys a, c and a new b give index 1: c moves to slot 2, then slot 1 gets b with a
    // null value.
    new (items + n) Entry(std::move(items[n - 1]));
    for (std::size_t i = n - 1; i > index; --i) items[i] = std::move(items[i - 1]);
    items[index] = Entry{std::move(key), Value()};
  }
  value_detail::dictionaryOf(node_).size = n + 1;
  return items[index];
}

Value& NSDictionary::operator[](std::string_view key) {
  bool inserted = false;
  // A missing key gets a null value.
  return slot(NSString(key), inserted).second;
}

std::pair<const Entry*, bool> NSDictionary::emplace(NSString key, Value value) {
  bool inserted = false;
  Entry& entry = slot(std::move(key), inserted);
  // An existing entry keeps its value; insert_or_assign below overwrites it instead.
  if (inserted) entry.second = std::move(value);
  return {&entry, inserted};
}

std::pair<const Entry*, bool> NSDictionary::insert_or_assign(NSString key, Value value) {
  bool inserted = false;
  Entry& entry = slot(std::move(key), inserted);
  entry.second = std::move(value);
  return {&entry, inserted};
}

std::size_t NSDictionary::erase(std::string_view key) {
  const Entry* it = find(key);
  if (it == end()) return 0;
  const auto index = static_cast<std::size_t>(it - begin());
  const std::size_t n = size();
  // Unshares before shifting, so other holders keep the removed key; the last slot, emptied by the
  // shift, is then destroyed.
  Entry* items = writable(n);
  for (std::size_t i = index; i + 1 < n; ++i) items[i] = std::move(items[i + 1]);
  items[n - 1].~Entry();
  value_detail::dictionaryOf(node_).size = n - 1;
  return 1;
}

bool NSDictionary::operator==(const NSDictionary& other) const noexcept {
  // The same node, including none for two empty dictionaries, means equal without comparing
  // entries.
  if (node_.node() == other.node_.node()) return true;
  return std::equal(begin(), end(), other.begin(), other.end(), [](const Entry& a, const Entry& b) {
    return a.first == b.first && a.second == b.second;
  });
}

// --- Value ---

Value::Value(std::uint64_t u) noexcept {
  // Anything that fits in int64 becomes Integer, so 5u and 5 compare equal; only values above
  // INT64_MAX become UnsignedInteger.
  if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    kind_ = Kind::Integer;
    integer_ = static_cast<std::int64_t>(u);
  } else {
    kind_ = Kind::UnsignedInteger;
    unsigned_ = u;
  }
}

Value::Value(const NSData& d) : kind_(Kind::Data) {
  new (&data_) NodeRef();
  // An empty NSData keeps a null NodeRef, for which asData answers an empty span.
  if (d.bytes.empty()) return;
  BytesNode* node = value_detail::newBytesNode(NodeType::Data, d.bytes.size());
  std::memcpy(node->bytes(), d.bytes.data(), d.bytes.size());
  data_ = NodeRef::adopt(node);
}

Value::Value(const Value& other) noexcept {
  copyFrom(other);
}

Value::Value(Value&& other) noexcept {
  moveFrom(std::move(other));
}

Value& Value::operator=(const Value& other) noexcept {
  if (this != &other) {
    // Copy before destroying, so assigning a value nested inside this one still reads it while it
    // is alive.
    Value copy(other);
    destroy();
    moveFrom(std::move(copy));
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // other may be held inside this value's own contents: take it before letting go of them.
    Value taken(std::move(other));
    destroy();
    moveFrom(std::move(taken));
  }
  return *this;
}

void Value::copyFrom(const Value& other) noexcept {
  kind_ = other.kind_;
  switch (kind_) {
    case Kind::String:
      new (&string_) NSString(other.string_);
      break;
    case Kind::Data:
      new (&data_) NodeRef(other.data_);
      break;
    case Kind::Array:
      new (&array_) NSArray(other.array_);
      break;
    case Kind::Dictionary:
      new (&dictionary_) NSDictionary(other.dictionary_);
      break;
    default:
      // Null, Boolean, Integer, UnsignedInteger, Real and Date all go through unsigned_, the
      // 8-byte member.
      unsigned_ = other.unsigned_;
      break;
  }
}

void Value::moveFrom(Value&& other) noexcept {
  kind_ = other.kind_;
  switch (kind_) {
    case Kind::String:
      new (&string_) NSString(std::move(other.string_));
      break;
    case Kind::Data:
      new (&data_) NodeRef(std::move(other.data_));
      break;
    case Kind::Array:
      new (&array_) NSArray(std::move(other.array_));
      break;
    case Kind::Dictionary:
      new (&dictionary_) NSDictionary(std::move(other.dictionary_));
      break;
    default:
      unsigned_ = other.unsigned_;
      break;
  }
}

void Value::destroy() noexcept {
  switch (kind_) {
    case Kind::String:
      string_.~NSString();
      break;
    case Kind::Data:
      data_.~NodeRef();
      break;
    case Kind::Array:
      array_.~NSArray();
      break;
    case Kind::Dictionary:
      dictionary_.~NSDictionary();
      break;
    default:
      break;
  }
  // Leaves a Null with integer_ 0, so a destroyed value can be destroyed again or rebuilt by
  // moveFrom.
  kind_ = Kind::Null;
  integer_ = 0;
}

void Value::throwBadAccess() {
  throw std::bad_variant_access();
}

double Value::asNumber() const {
  switch (kind_) {
    case Kind::Integer:
      return static_cast<double>(integer_);
    case Kind::UnsignedInteger:
      return static_cast<double>(unsigned_);
    case Kind::Real:
      return real_;
    default:
      throwBadAccess();
  }
}

std::span<const std::uint8_t> Value::asData() const {
  expect(Kind::Data);
  if (!data_) return {};
  BytesNode& node = value_detail::bytesOf(data_);
  return {reinterpret_cast<const std::uint8_t*>(node.bytes()), node.size};
}

const Value* Value::find(std::string_view key) const noexcept {
  if (!isDictionary()) return nullptr;
  const auto* it = dictionary_.find(key);
  return it == dictionary_.end() ? nullptr : &it->second;
}

const NodeRef* Value::nodeRef() const noexcept {
  switch (kind_) {
    case Kind::String:
      // An inline string has no node; data, array and dictionary answer their NodeRef even when it
      // holds none.
      return string_.isShared() ? &string_.ref() : nullptr;
    case Kind::Data:
      return &data_;
    case Kind::Array:
      return &array_.node_;
    case Kind::Dictionary:
      return &dictionary_.node_;
    default:
      return nullptr;
  }
}

const void* Value::sharedContents() const noexcept {
  const NodeRef* ref = nodeRef();
  const value_detail::Node* node = ref ? ref->node() : nullptr;
  if (!node) return nullptr;
  // Arena nodes have no count of their own, so they go by the kMarkedShared flag; heap nodes count
  // as shared when held more than once.
  const bool shared = node->arena ? (node->flags & value_detail::kMarkedShared) != 0
                                  : node->refs.load(std::memory_order_relaxed) > 1;
  return shared ? node : nullptr;
}

bool Value::operator==(const Value& other) const noexcept {
  // Kinds must match, so Integer 1 and Real 1.0 differ; Real and Date compare with ==, under which
  // a NaN is unequal to itself.
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::Null:
      return true;
    case Kind::Boolean:
      return boolean_ == other.boolean_;
    case Kind::Integer:
      return integer_ == other.integer_;
    case Kind::UnsignedInteger:
      return unsigned_ == other.unsigned_;
    case Kind::Real:
    case Kind::Date:
      return real_ == other.real_;
    case Kind::String:
      return string_ == other.string_;
    case Kind::Data: {
      const auto a = asData(), b = other.asData();
      return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    case Kind::Array:
      return array_ == other.array_;
    case Kind::Dictionary:
      return dictionary_ == other.dictionary_;
  }
  return false;
}

const char* Value::kindName(Kind kind) {
  switch (kind) {
    case Kind::Null:
      return "null";
    case Kind::Boolean:
      return "boolean";
    case Kind::Integer:
      return "integer";
    case Kind::UnsignedInteger:
      return "unsigned integer";
    case Kind::Real:
      return "real";
    case Kind::String:
      return "string";
    case Kind::Data:
      return "data";
    case Kind::Date:
      return "date";
    case Kind::Array:
      return "array";
    case Kind::Dictionary:
      return "dictionary";
  }
  return "unknown";
}

namespace {

// Appends to out_ and checks full() after each piece, returning early once the text passes limit_;
// take() cuts it to limit_ bytes and adds "...". Example: limit 4 and [1,2,3] stops at "[1,2,",
// which take() turns into "[1,2...".
class Describer {
 public:
  explicit Describer(std::size_t limit) : limit_(limit) {}

  std::string take() {
    if (full()) {
      out_.resize(limit_);
      out_ += "...";
    }
    return std::move(out_);
  }

  void value(const Value& v) {
    if (full()) return;
    char buf[64];
    switch (v.kind()) {
      case Value::Kind::Null:
        out_ += "null";
        break;
      case Value::Kind::Boolean:
        out_ += v.asBoolean() ? "true" : "false";
        break;
      case Value::Kind::Integer:
        out_ += std::to_string(v.asInteger());
        break;
      case Value::Kind::UnsignedInteger:
        out_ += std::to_string(v.asUnsignedInteger());
        break;
      case Value::Kind::Real:
        // %.17g prints enough digits for the double to read back as the same value.
        std::snprintf(buf, sizeof buf, "%.17g", v.asReal());
        out_ += buf;
        break;
      case Value::Kind::String:
        quoted(v.asString());
        break;
      case Value::Kind::Data:
        out_ += '<';
        for (auto b : v.asData()) {
          // Two hex digits per byte, checking the limit after each so large data stops early.
          std::snprintf(buf, sizeof buf, "%02x", b);
          out_ += buf;
          if (full()) return;
        }
        out_ += '>';
        break;
      case Value::Kind::Date:
        std::snprintf(buf, sizeof buf, "@%.17g", v.asDate().secondsSinceReferenceDate);
        out_ += buf;
        break;
      case Value::Kind::Array: {
        out_ += '[';
        bool first = true;
        for (const auto& e : v.asArray()) {
          if (!first) out_ += ',';
          first = false;
          value(e);
          if (full()) return;
        }
        out_ += ']';
        break;
      }
      case Value::Kind::Dictionary: {
        out_ += '{';
        bool first = true;
        for (const auto& [k, e] : v.asDictionary()) {
          if (!first) out_ += ',';
          first = false;
          quoted(k);
          out_ += ':';
          value(e);
          if (full()) return;
        }
        out_ += '}';
        break;
      }
    }
  }

 private:
  bool full() const { return out_.size() > limit_; }

  void quoted(std::string_view s) {
    out_ += '"';
    char buf[8];
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      switch (c) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\t':
          out_ += "\\t";
          break;
        default:
          if (c < 0x20) {
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out_ += buf;
          } else if (c == 0xED && i + 2 < s.size() && (s[i + 1] & 0xE0) == 0xA0) {
            // A lone surrogate in its three-byte form.
            const unsigned unit = 0xD000u | (static_cast<unsigned>(s[i + 1] & 0x3F) << 6) |
                                  static_cast<unsigned>(s[i + 2] & 0x3F);
            std::snprintf(buf, sizeof buf, "\\u%04x", unit);
            out_ += buf;
            // Skips the two continuation bytes that were folded into the unit.
            i += 2;
          } else {
            out_ += static_cast<char>(c);
          }
      }
      if (full()) return;
    }
    out_ += '"';
  }

  std::size_t limit_;
  std::string out_;
};

}  // namespace

std::string describe(const Value& value, std::size_t limit) {
  Describer describer(limit);
  describer.value(value);
  return describer.take();
}
