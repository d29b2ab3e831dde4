#include "platform/foundation/plist/BinaryReader.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <limits>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/foundation/plist/Utf16.h"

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
// looked at; whether it is being or has been built; and, when the graph is measured, its expanded
// size, counting every reference, and its nesting height.
struct Node {
  std::uint64_t payload;  // offset of what follows the marker and length
  std::uint64_t count;    // payload bytes, UTF-16 units, elements or entries
  std::uint64_t objects;  // values it expands to
  std::uint64_t content;  // string, key and data payload bytes it expands to
  std::uint32_t height;   // container levels, itself included
  std::uint8_t marker;
  std::uint8_t state;  // State
  std::uint8_t built;  // Built
  std::uint8_t type() const { return marker >> 4; }
};
enum State : std::uint8_t { kUnseen, kDecoded, kVisiting, kDone };
enum Built : std::uint8_t { kNotBuilt, kBuilding, kBuilt };

// Node tables are reused by later parses on the same thread; a large one is released.
class NodeTable {
 public:
  struct Reset {};
  explicit NodeTable(std::size_t n) : nodes_(pool()) { nodes_.assign(n, Node{}); }
  NodeTable& operator=(Reset) {
    std::fill(nodes_.begin(), nodes_.end(), Node{});
    return *this;
  }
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
      : data_(bytes.data()), size_(bytes.size()), limits_(limits) {
    // Saturating sums stay far from overflow; a limit beyond 2^62 is as good as none.
    constexpr std::uint64_t kHuge = std::uint64_t{1} << 62;
    objectCap_ = std::min<std::uint64_t>(limits.maxObjects, kHuge);
    contentCap_ = std::min<std::uint64_t>(limits.maxContentBytes, kHuge);
  }

  // Lists without shared containers are built in one pass that checks the limits as it goes.
  // A container referenced twice could expand exponentially, so on meeting one the graph is
  // measured first (sizes, depth and cycles, without building anything) and then built.
  ReadResult run() {
    if (!readTrailer()) return failure();
    NodeTable nodes(static_cast<std::size_t>(objectCount_));
    nodes_ = &nodes;
    Value root;
    if (build(top_, 0, root)) return {std::move(root), {}};
    if (!sharedContainer_) return failure();
    nodes = NodeTable::Reset{};
    error_.clear();
    objects_ = content_ = 0;
    measured_ = true;
    root = Value();
    if (!measure(top_, 0) || !build(top_, 0, root)) return failure();
    return {std::move(root), {}};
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
    if (objectCount_ > objectCap_) {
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

  // Payload bytes of a string or data object, which bound what it produces.
  static std::uint64_t contentBytes(const Node& n) {
    switch (n.type()) {
      case kData:
      case kAscii:
        return n.count;
      case kUtf16:
        return 2 * n.count;
      default:
        return 0;
    }
  }

  // Bounds, types, references, cycles, depth and expanded size of object index, enclosed by depth
  // containers, without building. Recursion is bounded by maxDepth.
  bool measure(std::uint64_t index, std::size_t depth) {
    Node* node = decoded(index);
    if (!node) return false;
    if (node->state == kDone) {
      return depth + node->height <= limits_.maxDepth || tooDeep();
    }
    if (node->state == kVisiting) return failAt(index, "reference cycle");
    const std::uint8_t type = node->type();
    if (type != kArray && type != kDict) {
      node->objects = 1;
      node->content = contentBytes(*node);
      node->state = kDone;
      return withinLimits(index, *node);
    }
    if (depth + 1 > limits_.maxDepth) return tooDeep();
    node->state = kVisiting;
    std::uint64_t objects = 1, content = 0;
    std::uint32_t height = 0;
    std::uint64_t at = node->payload;
    const std::uint64_t count = node->count;
    if (type == kDict) {
      for (std::uint64_t k = 0; k < count; ++k, at += refSize_) {
        std::uint64_t r;
        if (!checkedRef(index, at, r)) return false;
        const Node* key = decoded(r);
        if (!key) return false;
        if (key->type() != kAscii && key->type() != kUtf16) {
          return failAt(index, "key object " + std::to_string(r) + " is not a string");
        }
        content = std::min(content + contentBytes(*key), contentCap_ + 1);
      }
    }
    for (std::uint64_t k = 0; k < count; ++k, at += refSize_) {
      std::uint64_t r;
      if (!checkedRef(index, at, r) || !measure(r, depth + 1)) return false;
      const Node& child = (*nodes_)[r];
      objects = std::min(objects + child.objects, objectCap_ + 1);
      content = std::min(content + child.content, contentCap_ + 1);
      height = std::max(height, child.height);
    }
    node->objects = objects;
    node->content = content;
    node->height = height + 1;
    node->state = kDone;
    return withinLimits(index, *node);
  }

  bool withinLimits(std::uint64_t index, const Node& node) {
    if (node.objects > objectCap_) return tooManyObjects(index);
    if (node.content > contentCap_) return tooMuchContent(index);
    return true;
  }

  bool tooManyObjects(std::uint64_t index) {
    return failAt(index, "more than " + std::to_string(limits_.maxObjects) +
                             " objects, counting every reference");
  }
  bool tooMuchContent(std::uint64_t index) {
    return failAt(index, "more than " + std::to_string(limits_.maxContentBytes) +
                             " bytes of strings and data, counting every reference");
  }

  bool tooDeep() {
    return fail("nesting deeper than " + std::to_string(limits_.maxDepth) + " levels");
  }

  // Counts one produced value and its string or data bytes against the limits.
  bool produce(std::uint64_t index, const Node& node) {
    if (++objects_ > objectCap_) return tooManyObjects(index);
    content_ += contentBytes(node);
    return content_ <= contentCap_ || tooMuchContent(index);
  }

  // The value of object index, enclosed by depth containers. Without a measured graph it checks
  // every head, reference, cycle and limit itself, and stops at the first container met twice.
  bool build(std::uint64_t index, std::size_t depth, Value& out) {
    Node* node = decoded(index);
    if (!node || !produce(index, *node)) return false;
    const std::uint8_t* p = data_ + node->payload;
    switch (node->type()) {
      case kSimple:
        if (node->marker != 0x00) out = Value(node->marker == 0x09);
        return true;
      case kInt:
        return integer(index, *node, p, out);
      case kReal:
        out = Value(node->count == 4 ? static_cast<double>(std::bit_cast<float>(
                                           static_cast<std::uint32_t>(readBE(p, 4))))
                                     : std::bit_cast<double>(readBE(p, 8)));
        return true;
      case kDate:
        out = Value(NSDate{std::bit_cast<double>(readBE(p, 8))});
        return true;
      case kData:
        out = Value(NSData{std::vector<std::uint8_t>(p, p + node->count)});
        return true;
      case kAscii:
      case kUtf16: {
        std::string s;
        if (!string(index, *node, s)) return false;
        out = Value(std::move(s));
        return true;
      }
      default:
        break;
    }
    if (node->built == kBuilding) return failAt(index, "reference cycle");
    if (node->built == kBuilt && !measured_) {
      sharedContainer_ = true;
      return false;
    }
    if (depth + 1 > limits_.maxDepth) return tooDeep();
    node->built = kBuilding;
    const std::uint64_t count = node->count;
    std::uint64_t at = node->payload;
    std::uint64_t r;
    if (node->type() == kArray) {
      NSArray array(static_cast<std::size_t>(count));
      for (Value& element : array) {
        if (!checkedRef(index, at, r) || !build(r, depth + 1, element)) return false;
        at += refSize_;
      }
      out = Value(std::move(array));
    } else {
      NSDictionary dict;
      std::uint64_t valueAt = at + count * refSize_;
      for (std::uint64_t k = 0; k < count; ++k, at += refSize_, valueAt += refSize_) {
        if (!checkedRef(index, at, r)) return false;
        // Keys usually come sorted, which makes the end a good hint. A repeated key is built
        // over the earlier value: the last one wins.
        NSDictionary::iterator it;
        if (!insertKey(index, r, dict, it)) return false;
        if (!checkedRef(index, valueAt, r) || !build(r, depth + 1, it->second)) return false;
      }
      out = Value(std::move(dict));
    }
    node->built = kBuilt;
    return true;
  }

  // Inserts the key object r of dictionary index into dict, or finds the entry it repeats.
  bool insertKey(std::uint64_t index, std::uint64_t r, NSDictionary& dict,
                 NSDictionary::iterator& it) {
    const Node* key = decoded(r);
    if (!key) return false;
    if (key->type() != kAscii && key->type() != kUtf16) {
      return failAt(index, "key object " + std::to_string(r) + " is not a string");
    }
    content_ += contentBytes(*key);
    if (content_ > contentCap_) return tooMuchContent(index);
    if (key->type() == kAscii && isAscii(data_ + key->payload, key->count)) {
      it = dict.emplace_hint(
          dict.end(), std::piecewise_construct,
          std::forward_as_tuple(reinterpret_cast<const char*>(data_ + key->payload),
                                static_cast<std::size_t>(key->count)),
          std::forward_as_tuple());
      return true;
    }
    std::string s;
    if (!string(r, *key, s)) return false;
    it = dict.try_emplace(dict.end(), std::move(s));
    return true;
  }

  static bool isAscii(const std::uint8_t* p, std::uint64_t n) {
    std::uint8_t any = 0;
    for (std::uint64_t i = 0; i < n; ++i) any |= p[i];
    return (any & 0x80) == 0;
  }

  bool integer(std::uint64_t index, const Node& node, const std::uint8_t* p, Value& out) {
    if (node.count <= 4) {
      out = Value(static_cast<std::int64_t>(readBE(p, static_cast<unsigned>(node.count))));
      return true;
    }
    if (node.count == 8) {
      out = Value(static_cast<std::int64_t>(readBE(p, 8)));
      return true;
    }
    // 16 bytes, signed: accepted when the high half only extends the sign of the low one.
    const std::uint64_t high = readBE(p, 8), low = readBE(p + 8, 8);
    const bool negative = low >> 63;
    if (high != (negative ? ~std::uint64_t{0} : 0)) return failAt(index, "integer out of range");
    out = Value(static_cast<std::int64_t>(low));
    return true;
  }

  bool string(std::uint64_t index, const Node& node, std::string& out) {
    const std::uint8_t* p = data_ + node.payload;
    const auto n = static_cast<std::size_t>(node.count);
    if (node.type() == kAscii) {
      if (!isAscii(p, n)) {
        const auto* bad = std::find_if(p, p + n, [](std::uint8_t c) { return c >= 0x80; });
        return failAt(
            index, "byte " + hex(*bad) + " at " + std::to_string(bad - p) + " in an ASCII string");
      }
      out.assign(reinterpret_cast<const char*>(p), n);
      return true;
    }
    std::size_t badUnit = 0;
    if (!appendUtf8FromUtf16BE(p, n, out, badUnit)) {
      return failAt(
          index, "unpaired surrogate at unit " + std::to_string(badUnit) + " of a UTF-16 string");
    }
    return true;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  const Limits& limits_;
  std::uint64_t objectCap_ = 0, contentCap_ = 0;
  unsigned offsetSize_ = 0, refSize_ = 0;
  std::uint64_t objectCount_ = 0, top_ = 0, tableOffset_ = 0;
  NodeTable* nodes_ = nullptr;
  std::uint64_t objects_ = 0, content_ = 0;  // produced so far
  bool measured_ = false;                    // the graph passed measure()
  bool sharedContainer_ = false;             // build() met a container a second time
  std::string error_;
};

}  // namespace

ReadResult readBinary(std::span<const std::uint8_t> bytes, const Limits& limits) {
  return Reader(bytes, limits).run();
}

}  // namespace plist
