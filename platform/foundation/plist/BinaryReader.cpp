#include "platform/foundation/plist/BinaryReader.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <limits>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/foundation/Utf16.h"
#include "platform/foundation/ValueArena.h"

namespace plist {

namespace {

constexpr std::size_t kHeaderSize = 8;    // "bplist00"
constexpr std::size_t kTrailerSize = 32;  // 6 unused, 2 sizes, 3 big-endian 64-bit numbers

// Object markers: the high nibble is the type, the low one a size or length.
enum Type : std::uint8_t {
  kSimple = 0x0,  // 0x00 null, 0x08 false, 0x09 true
  kInt = 0x1,
  kReal = 0x2,
  kDate = 0x3,
  kData = 0x4,
  kAscii = 0x5,
  kUtf16 = 0x6,
  kUid = 0x8,
  kArray = 0xA,
  kSet = 0xC,
  kDict = 0xD,
};

std::string hex(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

// Big-endian unsigned of n <= 8 bytes.
inline std::uint64_t readBE(const std::uint8_t* p, unsigned n) {
  switch (n) {
    case 1:
      return p[0];
    case 2:
      return static_cast<std::uint64_t>(p[0]) << 8 | p[1];
    default: {
      std::uint64_t v = 0;
      for (unsigned i = 0; i < n; ++i) v = v << 8 | p[i];
      return v;
    }
  }
}

// What the reader knows of one object: its decoded head (marker, payload, count) once it has been
// looked at, and its value once built. Every reference to the object shares that one value.
struct Node {
  std::uint64_t payload;  // offset of what follows the marker and length
  std::uint64_t count;    // payload bytes, UTF-16 units, elements or entries
  Value value;            // made by the parse's arena, once built
  std::uint32_t height;   // container levels, itself included, once built
  std::uint8_t marker;
  std::uint8_t state;  // State
  std::uint8_t type() const { return marker >> 4; }
};
enum State : std::uint8_t { kUnseen, kDecoded, kBuilding, kBuilt };

// Node tables are reused by later parses on the same thread; a large one is released.
class NodeTable {
 public:
  explicit NodeTable(std::size_t n) : nodes_(pool()) { nodes_.assign(n, Node{}); }
  ~NodeTable() {
    if (nodes_.capacity() > kKeep) std::vector<Node>().swap(nodes_);
  }
  NodeTable(const NodeTable&) = delete;
  NodeTable& operator=(const NodeTable&) = delete;
  Node& operator[](std::uint64_t i) { return nodes_[static_cast<std::size_t>(i)]; }

 private:
  static constexpr std::size_t kKeep = 1u << 14;
  static std::vector<Node>& pool() {
    thread_local std::vector<Node> nodes;
    return nodes;
  }
  std::vector<Node>& nodes_;
};

class Reader {
 public:
  Reader(std::span<const std::uint8_t> bytes, const Limits& limits)
      : data_(bytes.data()), size_(bytes.size()), limits_(limits) {}

  // Each object is built once, the first time a reference reaches it; later references share
  // its value. Limits count each object once and each reference once.
  ReadResult run() {
    if (!readTrailer()) return failure();
    NodeTable nodes(static_cast<std::size_t>(objectCount_));
    nodes_ = &nodes;
    // Strings and data are at most the file's bytes (UTF-8 from UTF-16 at most 1.5 times);
    // each object and reference is a value of 24 bytes or so.
    ValueArena arena(size_ + static_cast<std::size_t>(objectCount_) * 32);
    arena_ = &arena;
    if (!build(top_, 0)) return failure();
    // A copy keeps the arena's values alive once the arena itself goes.
    return {nodes[top_].value, {}};
  }

 private:
  ReadResult failure() { return {std::nullopt, std::move(error_)}; }

  bool fail(std::string what) {
    error_ = "binary property list: " + std::move(what);
    return false;
  }
  bool failAt(std::uint64_t index, std::string_view what) {
    return failAt(index, objectOffset(index), what);
  }
  bool failAt(std::uint64_t index, std::uint64_t offset, std::string_view what) {
    error_ = "binary property list, object " + std::to_string(index) + " at offset " + hex(offset) +
             ": ";
    error_.append(what);
    return false;
  }

  bool readTrailer() {
    if (size_ < kHeaderSize + kTrailerSize) {
      return fail("only " + std::to_string(size_) + " bytes, too short for the trailer");
    }
    const std::uint8_t* t = data_ + size_ - kTrailerSize;
    offsetSize_ = t[6];
    refSize_ = t[7];
    objectCount_ = readBE(t + 8, 8);
    top_ = readBE(t + 16, 8);
    tableOffset_ = readBE(t + 24, 8);
    const std::uint64_t trailerStart = size_ - kTrailerSize;
    if (offsetSize_ < 1 || offsetSize_ > 8) {
      return fail("trailer: offset size " + std::to_string(offsetSize_) + " is not 1 to 8");
    }
    if (refSize_ < 1 || refSize_ > 8) {
      return fail("trailer: reference size " + std::to_string(refSize_) + " is not 1 to 8");
    }
    if (objectCount_ == 0) return fail("trailer: no objects");
    if (top_ >= objectCount_) {
      return fail("trailer: top object " + std::to_string(top_) + " is not among the " +
                  std::to_string(objectCount_) + " objects");
    }
    if (tableOffset_ <= kHeaderSize || tableOffset_ > trailerStart) {
      return fail("trailer: offset table at " + hex(tableOffset_) +
                  " lies outside the file's object area");
    }
    if ((trailerStart - tableOffset_) / offsetSize_ < objectCount_) {
      return fail("trailer: offset table of " + std::to_string(objectCount_) + " entries at " +
                  hex(tableOffset_) + " runs into the trailer");
    }
    if (objectCount_ > limits_.maxObjects) {
      return fail("trailer: " + std::to_string(objectCount_) + " objects, more than the limit of " +
                  std::to_string(limits_.maxObjects));
    }
    return true;
  }

  std::uint64_t objectOffset(std::uint64_t index) const {
    return readBE(data_ + tableOffset_ + index * offsetSize_, offsetSize_);
  }

  // The node of object index with its head decoded: the marker and length, with the payload
  // checked to lie inside the object area (between the header and the offset table). None, with
  // the error set, when malformed.
  Node* decoded(std::uint64_t index) {
    Node& node = (*nodes_)[index];
    if (node.state != kUnseen) return &node;
    const std::uint64_t offset = objectOffset(index);
    const std::uint64_t end = tableOffset_;
    if (offset < kHeaderSize || offset >= end) {
      failAt(index, offset, "offset outside the object area");
      return nullptr;
    }
    const std::uint8_t marker = data_[offset];
    const unsigned low = marker & 0x0F;
    std::uint64_t payload = offset + 1;
    std::uint64_t count = 0;
    std::uint64_t unit = 1;  // payload bytes per counted item
    bool counted = false;    // count is a length, not a fixed size
    switch (marker >> 4) {
      case kSimple:
        if (marker != 0x00 && marker != 0x08 && marker != 0x09) {
          failAt(index, offset, "unknown object type " + hex(marker));
          return nullptr;
        }
        break;
      case kInt:
        if (low > 4) {
          failAt(index, offset, std::to_string(1u << low) + "-byte integer not supported");
          return nullptr;
        }
        count = 1u << low;
        break;
      case kReal:
        if (low != 2 && low != 3) {
          failAt(index, offset, std::to_string(1u << low) + "-byte real not supported");
          return nullptr;
        }
        count = 1u << low;
        break;
      case kDate:
        if (low != 3) {
          failAt(index, offset, "unknown object type " + hex(marker));
          return nullptr;
        }
        count = 8;
        break;
      case kData:
      case kAscii:
      case kUtf16:
      case kArray:
      case kDict:
        if (!length(index, offset, low, payload, count)) return nullptr;
        counted = true;
        unit = marker >> 4 == kUtf16   ? 2
               : marker >> 4 == kArray ? refSize_
               : marker >> 4 == kDict  ? 2u * refSize_
                                       : 1;
        break;
      case kUid:
        failAt(index, offset, "UID not supported");
        return nullptr;
      case kSet:
        failAt(index, offset, "set not supported");
        return nullptr;
      default:
        failAt(index, offset, "unknown object type " + hex(marker));
        return nullptr;
    }
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(count, unit, &bytes) || bytes > end - payload) {
      failAt(index, offset,
             counted ? "length " + std::to_string(count) + " runs past the object area"
                     : std::to_string(count) + " bytes run past the object area");
      return nullptr;
    }
    node.payload = payload;
    node.count = count;
    node.marker = marker;
    node.state = kDecoded;
    return &node;
  }

  // A length of 15 or more follows the marker as an integer object.
  bool length(std::uint64_t index, std::uint64_t offset, unsigned low, std::uint64_t& payload,
              std::uint64_t& count) {
    if (low != 0x0F) {
      count = low;
      return true;
    }
    if (payload >= tableOffset_) return failAt(index, offset, "length runs past the object area");
    const std::uint8_t m = data_[payload];
    if (m >> 4 != kInt || (m & 0x0F) > 3) {
      return failAt(index, offset, "length is not an integer of 1 to 8 bytes");
    }
    const unsigned n = 1u << (m & 0x0F);
    if (tableOffset_ - payload - 1 < n) {
      return failAt(index, offset, "length runs past the object area");
    }
    count = readBE(data_ + payload + 1, n);
    payload += 1 + n;
    return true;
  }

  std::uint64_t ref(std::uint64_t at) const { return readBE(data_ + at, refSize_); }

  // A reference read at `at` inside object index; fails when it names no object.
  bool checkedRef(std::uint64_t index, std::uint64_t at, std::uint64_t& r) {
    r = ref(at);
    if (r < objectCount_) return true;
    return failAt(
        index, "reference to object " + std::to_string(r) + " of " + std::to_string(objectCount_));
  }

  bool tooDeep() {
    return fail("nesting deeper than " + std::to_string(limits_.maxDepth) + " levels");
  }

  // Counts made values (an object's own, or a reference's slot) against the limit.
  bool count(std::uint64_t index, std::uint64_t values) {
    objects_ += values;
    if (objects_ <= limits_.maxObjects) return true;
    return failAt(index, "more than " + std::to_string(limits_.maxObjects) +
                             " values, counting each object and each reference");
  }

  // Counts string, key or data bytes against the limit.
  bool content(std::uint64_t index, std::uint64_t bytes) {
    content_ += bytes;
    if (content_ <= limits_.maxContentBytes) return true;
    return failAt(index, "more than " + std::to_string(limits_.maxContentBytes) +
                             " bytes of strings and data");
  }

  // Builds object index, enclosed by depth containers, unless it is built already; its value is
  // then in its node. Checks every head, reference, cycle and limit on the way.
  bool build(std::uint64_t index, std::size_t depth) {
    Node* node = decoded(index);
    if (!node) return false;
    if (node->state == kBuilt) {
      if (depth + node->height > limits_.maxDepth) return tooDeep();
      if (node->height > 0 || node->type() == kAscii || node->type() == kUtf16 ||
          node->type() == kData) {
        ValueArena::markShared(node->value);
      }
      return true;
    }
    if (node->state == kBuilding) return failAt(index, "reference cycle");
    if (!count(index, 1)) return false;
    const std::uint8_t* p = data_ + node->payload;
    switch (node->type()) {
      case kSimple:
        if (node->marker != 0x00) node->value = Value(node->marker == 0x09);
        break;
      case kInt:
        if (!integer(index, *node, p)) return false;
        break;
      case kReal:
        node->value = Value(node->count == 4 ? static_cast<double>(std::bit_cast<float>(
                                                   static_cast<std::uint32_t>(readBE(p, 4))))
                                             : std::bit_cast<double>(readBE(p, 8)));
        break;
      case kDate:
        node->value = Value(NSDate{std::bit_cast<double>(readBE(p, 8))});
        break;
      case kData:
        if (!content(index, node->count)) return false;
        node->value = arena_->data({p, static_cast<std::size_t>(node->count)});
        break;
      case kAscii:
      case kUtf16:
        if (!string(index, *node)) return false;
        break;
      default:
        if (depth + 1 > limits_.maxDepth) return tooDeep();
        node->state = kBuilding;
        if (!(node->type() == kArray ? array(index, depth) : dictionary(index, depth)))
          return false;
        node = &(*nodes_)[index];
        break;
    }
    node->state = kBuilt;
    return true;
  }

  bool array(std::uint64_t index, std::size_t depth) {
    const std::uint64_t count = (*nodes_)[index].count;
    if (!this->count(index, count)) return false;
    std::uint64_t at = (*nodes_)[index].payload;
    Value* elements = nullptr;
    Value array = arena_->array(static_cast<std::size_t>(count), elements);
    std::uint32_t height = 0;
    for (std::uint64_t k = 0; k < count; ++k, at += refSize_) {
      std::uint64_t r;
      if (!checkedRef(index, at, r) || !build(r, depth + 1)) return false;
      const Node& child = (*nodes_)[r];
      elements[k] = ValueArena::alias(child.value);
      height = std::max(height, child.height);
    }
    Node& node = (*nodes_)[index];
    node.value = std::move(array);
    node.height = height + 1;
    return true;
  }

  bool dictionary(std::uint64_t index, std::size_t depth) {
    const std::uint64_t count = (*nodes_)[index].count;
    if (!this->count(index, 2 * count)) return false;
    std::uint64_t at = (*nodes_)[index].payload;
    std::uint64_t valueAt = at + count * refSize_;
    NSDictionary::Entry* entries = nullptr;
    Value dict = arena_->dictionary(static_cast<std::size_t>(count), entries);
    std::uint32_t height = 0;
    for (std::uint64_t k = 0; k < count; ++k, at += refSize_, valueAt += refSize_) {
      std::uint64_t r;
      if (!checkedRef(index, at, r)) return false;
      if (!key(index, r)) return false;
      entries[k].first = ValueArena::keyAlias((*nodes_)[r].value);
      if (!checkedRef(index, valueAt, r) || !build(r, depth + 1)) return false;
      const Node& child = (*nodes_)[r];
      entries[k].second = ValueArena::alias(child.value);
      height = std::max(height, child.height);
    }
    // A repeated key keeps its last value.
    ValueArena::order(dict);
    Node& node = (*nodes_)[index];
    node.value = std::move(dict);
    node.height = height + 1;
    return true;
  }

  // Builds the key object r of dictionary index, which must be a string.
  bool key(std::uint64_t index, std::uint64_t r) {
    const Node* key = decoded(r);
    if (!key) return false;
    if (key->type() != kAscii && key->type() != kUtf16) {
      return failAt(index, "key object " + std::to_string(r) + " is not a string");
    }
    return build(r, 0);
  }

  static bool isAscii(const std::uint8_t* p, std::uint64_t n) {
    std::uint8_t any = 0;
    for (std::uint64_t i = 0; i < n; ++i) any |= p[i];
    return (any & 0x80) == 0;
  }

  // Integers of 1, 2 and 4 bytes are unsigned, of 8 bytes signed; 16 bytes hold a signed value
  // whose high half only extends the sign of the low one, or an unsigned 64-bit one (a zero high
  // half), as other writers store the values above INT64_MAX.
  bool integer(std::uint64_t index, Node& node, const std::uint8_t* p) {
    if (node.count <= 4) {
      node.value = Value(static_cast<std::int64_t>(readBE(p, static_cast<unsigned>(node.count))));
      return true;
    }
    if (node.count == 8) {
      node.value = Value(static_cast<std::int64_t>(readBE(p, 8)));
      return true;
    }
    const std::uint64_t high = readBE(p, 8), low = readBE(p + 8, 8);
    if (high == 0) {
      node.value = Value(low);
      return true;
    }
    if (high == ~std::uint64_t{0} && low >> 63) {
      node.value = Value(static_cast<std::int64_t>(low));
      return true;
    }
    return failAt(index, "integer out of range");
  }

  bool string(std::uint64_t index, Node& node) {
    const std::uint8_t* p = data_ + node.payload;
    const auto n = static_cast<std::size_t>(node.count);
    if (node.type() == kAscii) {
      if (!content(index, n)) return false;
      if (!isAscii(p, n)) {
        const auto* bad = std::find_if(p, p + n, [](std::uint8_t c) { return c >= 0x80; });
        return failAt(
            index, "byte " + hex(*bad) + " at " + std::to_string(bad - p) + " in an ASCII string");
      }
      node.value = arena_->string({reinterpret_cast<const char*>(p), n});
      return true;
    }
    if (!content(index, 2 * std::uint64_t{n})) return false;
    // A lone surrogate is kept: the string holds it in its three-byte form.
    char* room = arena_->stringRoom(maxUtf8BytesForUtf16(n));
    const std::size_t written = utf16BigEndianToUtf8(p, n, room, Utf16Policy::KeepLoneSurrogates);
    node.value = arena_->stringInRoom(room, written);
    return true;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  const Limits& limits_;
  unsigned offsetSize_ = 0, refSize_ = 0;
  std::uint64_t objectCount_ = 0, top_ = 0, tableOffset_ = 0;
  NodeTable* nodes_ = nullptr;
  ValueArena* arena_ = nullptr;
  std::uint64_t objects_ = 0, content_ = 0;  // made so far
  std::string error_;
};

}  // namespace

ReadResult readBinary(std::span<const std::uint8_t> bytes, const Limits& limits) {
  return Reader(bytes, limits).run();
}

}  // namespace plist
