#include "platform/foundation/plist/BinaryReader.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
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
std::uint64_t readBE(const std::uint8_t* p, unsigned n) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

// The decoded head of one object; its payload lies inside the object area.
struct Head {
  std::uint64_t offset;   // of the marker
  std::uint64_t payload;  // offset of what follows the marker and length
  std::uint64_t count;    // bytes, UTF-16 units, elements or entries
  std::uint8_t marker;
  std::uint8_t type() const { return marker >> 4; }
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

  ReadResult run() {
    if (!readTrailer()) return failure();
    nodes_.resize(static_cast<std::size_t>(objectCount_));
    if (!measure(top_, 0)) return failure();
    Value root;
    if (!build(top_, root)) return failure();
    return {std::move(root), {}};
  }

 private:
  // What the first pass learns of each object: its expanded size, counting every reference, and
  // its nesting height. The second pass can then build without further limit checks.
  struct Node {
    std::uint64_t objects = 0;
    std::uint64_t content = 0;  // string, key and data bytes
    std::uint32_t height = 0;   // container levels, itself included
    std::uint8_t state = kUnseen;
  };
  static constexpr std::uint8_t kUnseen = 0, kVisiting = 1, kDone = 2;

  ReadResult failure() { return {std::nullopt, std::move(error_)}; }

  bool fail(std::string what) {
    error_ = "binary property list: " + std::move(what);
    return false;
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

  // Decodes the marker and length of object index; checks the payload lies inside the object area.
  bool head(std::uint64_t index, Head& h) {
    const std::uint64_t offset = readBE(data_ + tableOffset_ + index * offsetSize_, offsetSize_);
    const std::uint64_t end = tableOffset_;  // objects lie between the header and the table
    if (offset < kHeaderSize || offset >= end) {
      return failAt(index, offset, "offset outside the object area");
    }
    h.offset = offset;
    h.marker = data_[offset];
    h.payload = offset + 1;
    h.count = 0;
    const unsigned low = h.marker & 0x0F;
    std::uint64_t unit = 1;  // payload bytes per counted item
    bool counted = false;    // count is a length, not a fixed size
    switch (h.type()) {
      case kSimple:
        if (h.marker != 0x00 && h.marker != 0x08 && h.marker != 0x09) {
          return failAt(index, offset, "unknown object type " + hex(h.marker));
        }
        return true;
      case kInt:
        if (low > 4) {
          return failAt(index, offset, std::to_string(1u << low) + "-byte integer not supported");
        }
        h.count = 1u << low;
        break;
      case kReal:
        if (low != 2 && low != 3) {
          return failAt(index, offset, std::to_string(1u << low) + "-byte real not supported");
        }
        h.count = 1u << low;
        break;
      case kDate:
        if (low != 3) return failAt(index, offset, "unknown object type " + hex(h.marker));
        h.count = 8;
        break;
      case kData:
      case kAscii:
      case kUtf16:
      case kArray:
      case kDict:
        if (!length(index, h, low)) return false;
        counted = true;
        unit = h.type() == kUtf16   ? 2
               : h.type() == kArray ? refSize_
               : h.type() == kDict  ? 2u * refSize_
                                    : 1;
        break;
      case kUid:
        return failAt(index, offset, "UID not supported");
      case kSet:
        return failAt(index, offset, "set not supported");
      default:
        return failAt(index, offset, "unknown object type " + hex(h.marker));
    }
    if (h.count > (end - h.payload) / unit) {
      return failAt(index, offset,
                    counted ? "length " + std::to_string(h.count) + " runs past the object area"
                            : std::to_string(h.count) + " bytes run past the object area");
    }
    return true;
  }

  // A length of 15 or more follows the marker as an integer object.
  bool length(std::uint64_t index, Head& h, unsigned low) {
    if (low != 0x0F) {
      h.count = low;
      return true;
    }
    if (h.payload >= tableOffset_)
      return failAt(index, h.offset, "length runs past the object area");
    const std::uint8_t m = data_[h.payload];
    if (m >> 4 != kInt || (m & 0x0F) > 3) {
      return failAt(index, h.offset, "length is not an integer of 1 to 8 bytes");
    }
    const unsigned n = 1u << (m & 0x0F);
    if (tableOffset_ - h.payload - 1 < n) {
      return failAt(index, h.offset, "length runs past the object area");
    }
    h.count = readBE(data_ + h.payload + 1, n);
    h.payload += 1 + n;
    return true;
  }

  std::uint64_t ref(std::uint64_t at) const { return readBE(data_ + at, refSize_); }

  bool checkRef(const Head& from, std::uint64_t index, std::uint64_t r) {
    if (r < objectCount_) return true;
    return failAt(
        index, from.offset,
        "reference to object " + std::to_string(r) + " of " + std::to_string(objectCount_));
  }

  static bool isContainer(std::uint8_t type) { return type == kArray || type == kDict; }

  // Payload bytes of a string or data object, which bound what it produces.
  static std::uint64_t contentBytes(const Head& h) {
    switch (h.type()) {
      case kData:
      case kAscii:
        return h.count;
      case kUtf16:
        return 2 * h.count;
      default:
        return 0;
    }
  }

  // First pass: bounds, types, references, cycles, depth and expanded size of object index,
  // enclosed by depth containers. Recursion is bounded by maxDepth.
  bool measure(std::uint64_t index, std::size_t depth) {
    Node& node = nodes_[index];
    if (node.state == kDone) {
      if (depth + node.height > limits_.maxDepth) return tooDeep();
      return true;
    }
    Head h;
    if (node.state == kVisiting) {
      head(index, h);
      return failAt(index, h.offset, "reference cycle");
    }
    if (!head(index, h)) return false;
    if (!isContainer(h.type())) {
      node.objects = 1;
      node.content = contentBytes(h);
      node.state = kDone;
      return withinLimits(index, h, node);
    }
    if (depth + 1 > limits_.maxDepth) return tooDeep();
    node.state = kVisiting;
    std::uint64_t objects = 1, content = 0;
    std::uint32_t height = 0;
    std::uint64_t at = h.payload;
    if (h.type() == kDict) {
      for (std::uint64_t k = 0; k < h.count; ++k, at += refSize_) {
        const std::uint64_t r = ref(at);
        if (!checkRef(h, index, r)) return false;
        Head key;
        if (!head(r, key)) return false;
        if (key.type() != kAscii && key.type() != kUtf16) {
          return failAt(index, h.offset, "key object " + std::to_string(r) + " is not a string");
        }
        content = std::min(content + contentBytes(key), contentCap_ + 1);
      }
    }
    for (std::uint64_t k = 0; k < h.count; ++k, at += refSize_) {
      const std::uint64_t r = ref(at);
      if (!checkRef(h, index, r) || !measure(r, depth + 1)) return false;
      const Node& child = nodes_[r];
      objects = std::min(objects + child.objects, objectCap_ + 1);
      content = std::min(content + child.content, contentCap_ + 1);
      height = std::max(height, child.height);
    }
    node = {objects, content, height + 1, kDone};
    return withinLimits(index, h, node);
  }

  bool withinLimits(std::uint64_t index, const Head& h, const Node& node) {
    if (node.objects > objectCap_) {
      return failAt(index, h.offset,
                    "expands to more than " + std::to_string(limits_.maxObjects) +
                        " objects, counting every reference");
    }
    if (node.content > contentCap_) {
      return failAt(index, h.offset,
                    "expands to more than " + std::to_string(limits_.maxContentBytes) +
                        " bytes of strings and data, counting every reference");
    }
    return true;
  }

  bool tooDeep() {
    return fail("nesting deeper than " + std::to_string(limits_.maxDepth) + " levels");
  }

  // Second pass: the value of an object the first pass accepted.
  bool build(std::uint64_t index, Value& out) {
    Head h;
    if (!head(index, h)) return false;
    const std::uint8_t* p = data_ + h.payload;
    switch (h.type()) {
      case kSimple:
        out = h.marker == 0x00 ? Value() : Value(h.marker == 0x09);
        return true;
      case kInt:
        return integer(index, h, p, out);
      case kReal:
        if (h.count == 4) {
          out = Value(
              static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(readBE(p, 4)))));
        } else {
          out = Value(std::bit_cast<double>(readBE(p, 8)));
        }
        return true;
      case kDate:
        out = Value(NSDate{std::bit_cast<double>(readBE(p, 8))});
        return true;
      case kData:
        out = Value(NSData{std::vector<std::uint8_t>(p, p + h.count)});
        return true;
      case kAscii:
      case kUtf16: {
        std::string s;
        if (!string(index, h, s)) return false;
        out = Value(std::move(s));
        return true;
      }
      case kArray: {
        NSArray array(static_cast<std::size_t>(h.count));
        for (std::uint64_t k = 0; k < h.count; ++k) {
          if (!build(ref(h.payload + k * refSize_), array[k])) return false;
        }
        out = Value(std::move(array));
        return true;
      }
      default: {
        NSDictionary dict;
        const std::uint64_t values = h.payload + h.count * refSize_;
        for (std::uint64_t k = 0; k < h.count; ++k) {
          const std::uint64_t keyRef = ref(h.payload + k * refSize_);
          Head keyHead;
          std::string key;
          if (!head(keyRef, keyHead) || !string(keyRef, keyHead, key)) return false;
          // Keys usually come sorted, which makes the end a good hint. A repeated key is built
          // over the earlier value: the last one wins.
          auto it = dict.try_emplace(dict.end(), std::move(key));
          if (!build(ref(values + k * refSize_), it->second)) return false;
        }
        out = Value(std::move(dict));
        return true;
      }
    }
  }

  bool integer(std::uint64_t index, const Head& h, const std::uint8_t* p, Value& out) {
    if (h.count <= 4) {
      out = Value(static_cast<std::int64_t>(readBE(p, static_cast<unsigned>(h.count))));
      return true;
    }
    if (h.count == 8) {
      out = Value(static_cast<std::int64_t>(readBE(p, 8)));
      return true;
    }
    // 16 bytes, signed: accepted when the high half only extends the sign of the low one.
    const std::uint64_t high = readBE(p, 8), low = readBE(p + 8, 8);
    const bool negative = low >> 63;
    if (high != (negative ? ~std::uint64_t{0} : 0)) {
      return failAt(index, h.offset, "integer out of range");
    }
    out = Value(static_cast<std::int64_t>(low));
    return true;
  }

  bool string(std::uint64_t index, const Head& h, std::string& out) {
    const std::uint8_t* p = data_ + h.payload;
    const auto n = static_cast<std::size_t>(h.count);
    if (h.type() == kAscii) {
      const auto* bad = std::find_if(p, p + n, [](std::uint8_t c) { return c >= 0x80; });
      if (bad != p + n) {
        return failAt(
            index, h.offset,
            "byte " + hex(*bad) + " at " + std::to_string(bad - p) + " in an ASCII string");
      }
      out.assign(reinterpret_cast<const char*>(p), n);
      return true;
    }
    std::size_t badUnit = 0;
    if (!appendUtf8FromUtf16BE(p, n, out, badUnit)) {
      return failAt(
          index, h.offset,
          "unpaired surrogate at unit " + std::to_string(badUnit) + " of a UTF-16 string");
    }
    return true;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  const Limits& limits_;
  std::uint64_t objectCap_ = 0, contentCap_ = 0;
  unsigned offsetSize_ = 0, refSize_ = 0;
  std::uint64_t objectCount_ = 0, top_ = 0, tableOffset_ = 0;
  std::vector<Node> nodes_;
  std::string error_;
};

}  // namespace

ReadResult readBinary(std::span<const std::uint8_t> bytes, const Limits& limits) {
  return Reader(bytes, limits).run();
}

}  // namespace plist
