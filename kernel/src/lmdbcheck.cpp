// The layout below is LMDB's on-disk format on a 64-bit machine (mdb.c):
//
//   page header   pgno u64, pad u16, flags u16, lower u16 | upper u16, or
//                 the page count u32 of an overflow run; 16 bytes
//   node          lo u16, hi u16, flags u16, key size u16, key, data; a
//                 branch node's child is lo | hi << 16 | flags << 32, a leaf
//                 node's data size lo | hi << 16
//   meta          after the header: magic u32, version u32, address u64,
//                 map size u64, the free and main trees' records, last page
//                 u64, transaction id u64
//   tree record   pad u32 (the page size, in the free tree's record), flags
//                 u16, depth u16, three page counts u64, entries u64, root
#include "lmdbcheck.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <unordered_set>
#include <vector>

namespace zk {
namespace {

constexpr uint64_t pageHeaderBytes = 16;
constexpr uint64_t nodeHeaderBytes = 8;
constexpr uint64_t treeRecordBytes = 48;
constexpr uint64_t noPage = ~uint64_t{0};
constexpr uint32_t lmdbMagic = 0xBEEFC0DE;
// LMDB's cursor holds at most this many pages from root to leaf.
constexpr unsigned maxDepth = 32;

constexpr uint16_t branchPage = 0x01, leafPage = 0x02, overflowPage = 0x04, metaPage = 0x08;
constexpr uint16_t bigData = 0x01, subTree = 0x02;
// The key flag of the free-page tree; this store's own trees have no flags.
constexpr uint16_t integerKeys = 0x08, layoutFlags = 0x7e;

template <class T>
T load(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

struct TreeRecord {
  uint16_t flags = 0;
  uint16_t depth = 0;
  uint64_t root = noPage;

  static TreeRecord from(const uint8_t* at) {
    return TreeRecord{load<uint16_t>(at + 4), load<uint16_t>(at + 6), load<uint64_t>(at + 40)};
  }
};

enum class Tree { free, main, named };

class Walk {
 public:
  Walk(int fd, uint64_t pageBytes, uint64_t lastPage)
      : fd_(fd), pageBytes_(pageBytes), lastPage_(lastPage), page_(pageBytes) {}

  bool tree(const TreeRecord& record, Tree kind, const std::string& name) {
    // The flags that change how keys compare and how values lie; LMDB keeps
    // bits of its own above them.  Only the free-page tree has integer keys.
    const uint16_t expected = kind == Tree::free ? integerKeys : 0;
    if ((record.flags & layoutFlags) != expected)
      return fail("the " + name + " tree has unknown flags");
    if (record.root == noPage) return record.depth == 0 || fail("the " + name + " tree is empty");
    if (record.depth == 0 || record.depth > maxDepth)
      return fail("the " + name + " tree's depth is " + std::to_string(record.depth));
    return page(record.root, 1, record.depth, kind, name);
  }

  const std::string& why() const { return why_; }

 private:
  bool fail(const std::string& why) {
    if (why_.empty()) why_ = why;
    return false;
  }

  bool inFile(uint64_t pgno) const { return pgno >= 2 && pgno <= lastPage_; }

  bool read(uint64_t pgno, uint64_t bytes, uint8_t* into) {
    const auto got = ::pread(fd_, into, bytes, static_cast<off_t>(pgno * pageBytes_));
    return (got >= 0 && static_cast<uint64_t>(got) == bytes) ||
           fail("page " + std::to_string(pgno) + " cannot be read");
  }

  // Every page belongs to one tree at one place: a page reached twice is a
  // loop or a shared page, and either would make the walk endless.
  bool page(uint64_t pgno, unsigned level, unsigned depth, Tree kind, const std::string& name) {
    const std::string where = "page " + std::to_string(pgno) + " of the " + name + " tree";
    if (!inFile(pgno)) return fail(where + " lies outside the file");
    if (!seen_.insert(pgno).second) return fail(where + " is reached twice");
    if (!read(pgno, pageBytes_, page_.data())) return false;
    const uint8_t* p = page_.data();
    if (load<uint64_t>(p) != pgno) return fail(where + " holds another page's number");
    const uint16_t flags = load<uint16_t>(p + 10);
    const bool leaf = level == depth;
    if (flags != (leaf ? leafPage : branchPage))
      return fail(where + " is not the " + (leaf ? "leaf" : "branch") + " page it should be");
    const uint64_t lower = load<uint16_t>(p + 12), upper = load<uint16_t>(p + 14);
    if (lower < pageHeaderBytes || lower % 2 != 0 || lower > upper || upper > pageBytes_)
      return fail(where + " has bounds outside the page");
    const uint64_t keys = (lower - pageHeaderBytes) / 2;
    // A branch page parts at least two children; only a root leaf is empty.
    if (leaf ? (keys == 0 && level != 1) : keys < 2) return fail(where + " has too few keys");
    std::vector<uint8_t> nodes(page_);  // the children reuse the buffer
    for (uint64_t i = 0; i < keys; ++i)
      if (!node(nodes.data(), load<uint16_t>(nodes.data() + pageHeaderBytes + 2 * i), upper, leaf,
                level, depth, kind, name, where))
        return false;
    return true;
  }

  bool node(const uint8_t* p, uint64_t at, uint64_t upper, bool leaf, unsigned level,
            unsigned depth, Tree kind, const std::string& name, const std::string& where) {
    if (at < upper || at % 2 != 0 || at + nodeHeaderBytes > pageBytes_)
      return fail(where + " has a node outside the page");
    const uint8_t* n = p + at;
    const uint64_t low = uint64_t{load<uint16_t>(n)} | uint64_t{load<uint16_t>(n + 2)} << 16;
    const uint16_t flags = load<uint16_t>(n + 4);
    const uint64_t keyBytes = load<uint16_t>(n + 6);
    const uint64_t dataAt = at + nodeHeaderBytes + keyBytes;
    if (dataAt > pageBytes_) return fail(where + " has a key outside the page");
    if (!leaf) return page(low | uint64_t{flags} << 32, level + 1, depth, kind, name);
    if (kind == Tree::free && keyBytes != 8) return fail(where + " has a key of the wrong size");
    const uint64_t inPage = (flags & bigData) != 0 ? 8 : low;
    if (dataAt + inPage > pageBytes_) return fail(where + " has a value outside the page");
    if (flags == subTree) {
      if (kind != Tree::main || low != treeRecordBytes)
        return fail(where + " has a tree record out of place");
      const std::string child(reinterpret_cast<const char*>(n + nodeHeaderBytes), keyBytes);
      return tree(TreeRecord::from(p + dataAt), Tree::named, "\"" + child + "\"");
    }
    if (flags != 0 && flags != bigData) return fail(where + " has a node of unknown kind");
    std::vector<uint8_t> value;
    if (flags == bigData) {
      const uint64_t first = load<uint64_t>(p + dataAt);
      if (!overflow(first, low, where)) return false;
      if (kind == Tree::free) {
        value.resize(low);
        if (::pread(fd_, value.data(), low,
                    static_cast<off_t>(first * pageBytes_ + pageHeaderBytes)) !=
            static_cast<ssize_t>(low))
          return fail(where + " has a value that cannot be read");
      }
    } else if (kind == Tree::free) {
      value.assign(p + dataAt, p + dataAt + low);
    }
    return kind != Tree::free || freeList(value, where);
  }

  // An overflow run: its first page says so, and the run and the value fit
  // in the file.
  bool overflow(uint64_t pgno, uint64_t valueBytes, const std::string& where) {
    uint8_t header[pageHeaderBytes];
    if (!inFile(pgno) || !read(pgno, sizeof header, header))
      return fail(where + " has a value outside the file");
    const uint64_t pages = load<uint32_t>(header + 12);
    if (load<uint64_t>(header) != pgno || load<uint16_t>(header + 10) != overflowPage ||
        pages == 0 || pages > lastPage_ - pgno + 1 ||
        valueBytes > pages * pageBytes_ - pageHeaderBytes)
      return fail(where + " has a damaged value page " + std::to_string(pgno));
    return true;
  }

  // A list of free pages: its count, then that many page numbers, from the
  // highest down, each within the file.  A writer reuses them.
  bool freeList(const std::vector<uint8_t>& value, const std::string& where) {
    if (value.size() < 8 || value.size() % 8 != 0) return fail(where + " has a damaged free list");
    const uint64_t count = load<uint64_t>(value.data());
    if (count != value.size() / 8 - 1) return fail(where + " has a damaged free list");
    uint64_t previous = noPage;
    for (uint64_t i = 1; i <= count; ++i) {
      const uint64_t pgno = load<uint64_t>(value.data() + 8 * i);
      if (!inFile(pgno) || pgno >= previous) return fail(where + " has a damaged free list");
      previous = pgno;
    }
    return true;
  }

  int fd_;
  uint64_t pageBytes_;
  uint64_t lastPage_;
  std::vector<uint8_t> page_;
  std::unordered_set<uint64_t> seen_;
  std::string why_;
};

struct Meta {
  uint64_t lastPage = 0;
  uint64_t txnid = 0;
  TreeRecord free, main;
};

bool readMeta(int fd, uint64_t offset, uint64_t pageBytes, Meta& meta) {
  uint8_t bytes[pageHeaderBytes + 136];
  if (::pread(fd, bytes, sizeof bytes, static_cast<off_t>(offset)) !=
      static_cast<ssize_t>(sizeof bytes))
    return false;
  const uint8_t* m = bytes + pageHeaderBytes;
  if ((load<uint16_t>(bytes + 10) & metaPage) == 0 || load<uint32_t>(m) != lmdbMagic ||
      load<uint32_t>(m + 24) != pageBytes)
    return false;
  meta.free = TreeRecord::from(m + 24);
  meta.main = TreeRecord::from(m + 72);
  meta.lastPage = load<uint64_t>(m + 120);
  meta.txnid = load<uint64_t>(m + 128);
  return true;
}

bool pageSizeOf(int fd, uint64_t& pageBytes, std::string& why) {
  uint8_t first[pageHeaderBytes + 28];
  if (::pread(fd, first, sizeof first, 0) != static_cast<ssize_t>(sizeof first)) {
    why = "its first page cannot be read";
    return false;
  }
  pageBytes = load<uint32_t>(first + pageHeaderBytes + 24);
  if (load<uint32_t>(first + pageHeaderBytes) != lmdbMagic) return true;  // not LMDB's at all
  if (pageBytes < 512 || pageBytes > 65536 || (pageBytes & (pageBytes - 1)) != 0) {
    why = "its page size is " + std::to_string(pageBytes);
    return false;
  }
  // LMDB takes the page size from the newer meta page, which may be the
  // second: the two must agree.
  uint8_t second[pageHeaderBytes + 28];
  if (::pread(fd, second, sizeof second, static_cast<off_t>(pageBytes)) ==
          static_cast<ssize_t>(sizeof second) &&
      load<uint32_t>(second + pageHeaderBytes) == lmdbMagic &&
      load<uint32_t>(second + pageHeaderBytes + 24) != pageBytes) {
    why = "its meta pages give different page sizes";
    return false;
  }
  return true;
}

}  // namespace

bool checkLmdbHeader(const std::string& path, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // LMDB's own open names the reason
  uint64_t pageBytes = 0;
  const bool good = pageSizeOf(fd, pageBytes, why);
  ::close(fd);
  return good;
}

bool checkLmdbFile(int fd, uint64_t fileBytes, uint64_t txnid, std::string& why) {
  uint64_t pageBytes = 0;
  if (!pageSizeOf(fd, pageBytes, why)) return false;
  Meta metas[2];
  if (!readMeta(fd, 0, pageBytes, metas[0]) || !readMeta(fd, pageBytes, pageBytes, metas[1])) {
    why = "a meta page is damaged";
    return false;
  }
  // LMDB reads the meta page that the transaction number's lowest bit
  // names (it writes each commit to that one), whatever the page says:
  // that page must hold this state, or LMDB reads one nothing here checked.
  const Meta* meta = &metas[txnid & 1];
  if (meta->txnid != txnid) {
    why = "its meta pages do not name the state being read";
    return false;
  }
  if (meta->lastPage < 1 || meta->lastPage >= fileBytes / pageBytes) {
    why = "the file is shorter than its contents (truncated)";
    return false;
  }
  Walk walk(fd, pageBytes, meta->lastPage);
  if (!walk.tree(meta->free, Tree::free, "free-page") ||
      !walk.tree(meta->main, Tree::main, "main")) {
    why = walk.why();
    return false;
  }
  return true;
}

}  // namespace zk
