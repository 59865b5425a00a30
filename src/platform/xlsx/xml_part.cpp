/*
 * Feeds one ZIP package part to a PartHandler through one of two readers. parse_part inflates the
 * entry chunk by chunk into expat, and ExpatBridge turns expat's callbacks into handler events: it
 * splits the separator-joined names, interns namespace names, counts depth and refuses a document
 * type declaration. stream_part runs scan_xml instead, reading through an Inflater that inflates
 * on a worker thread, or on the calling thread when no thread can be started. When the scanner
 * reports an encoding other than UTF-8, the part is opened again and parsed with expat.
 * handler.parser is set only while expat runs, so that stop() can halt it.
 */
#include "platform/xlsx/xml_part.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/xlsx/xml_scan.hpp"
#include "platform/xlsx/zip_handles.hpp"
#include "platform/xml/xml_parser.hpp"

namespace qv::xlsx::detail {
namespace {

// No character below 0x20 can stand in a namespace name, so this separator of expat's
// expanded names ("namespace" + separator + "local") cannot collide with one.
constexpr char name_separator = '\x1F';

// Splits at the last separator; a name without one has no namespace. For example, "urn:a" +
// separator + "c" gives ns "urn:a" and local "c".
void split(std::string_view full, std::string_view& ns, std::string_view& local) {
  const auto cut = full.rfind(name_separator);
  if (cut == std::string_view::npos) {
    ns = {};
    local = full;
  } else {
    ns = full.substr(0, cut);
    local = full.substr(cut + 1);
  }
}

// Carries expat's callbacks to a PartHandler.
struct ExpatBridge {
  // Counts every start callback, including a refused one.
  PartHandler* handler = nullptr;
  std::size_t depth = 0;  // of the open elements
  std::vector<Attribute> attributes;
  std::unordered_set<std::string> namespaces;  // see PartHandler: one address per namespace

  // The empty namespace is returned as it is, without being stored. emplace returns the element
  // already stored for a repeated name, and unordered_set nodes do not move on rehash, so every
  // view stays valid and shared while the bridge lives.
  std::string_view intern(std::string_view ns) {
    if (ns.empty()) return ns;
    return *namespaces.emplace(ns).first;
  }

  // atts is a null-terminated list of name/value pairs. The attributes vector is reused across
  // elements, and its views point into expat's memory, valid only during this call.
  static void start(void* user, const XML_Char* name, const XML_Char** atts) {
    auto* self = static_cast<ExpatBridge*>(user);
    // The depth is raised before the check, and end() lowers it again. A refused element is never
    // passed to the handler.
    if (++self->depth > max_element_depth) {
      self->handler->stop("elements nested deeper than " + std::to_string(max_element_depth));
      return;
    }
    self->attributes.clear();
    for (const XML_Char** a = atts; *a != nullptr; a += 2) {
      Attribute attribute;
      split(a[0], attribute.ns, attribute.local);
      attribute.ns = self->intern(attribute.ns);
      attribute.value = a[1];
      self->attributes.push_back(attribute);
    }
    std::string_view ns;
    std::string_view local;
    split(name, ns, local);
    self->handler->start(self->intern(ns), local, self->attributes);
  }
  // The name is ignored, since expat has already matched it against the open element.
  static void end(void* user, const XML_Char*) {
    auto* self = static_cast<ExpatBridge*>(user);
    --self->depth;
    self->handler->end();
  }
  static void text(void* user, const XML_Char* text, int length) {
    static_cast<ExpatBridge*>(user)->handler->text(std::string_view(text, static_cast<std::size_t>(length)));
  }
  // Any document type declaration stops the part as soon as it begins, before its content is read.
  static void doctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<ExpatBridge*>(user)->handler->stop("a document type declaration is not allowed");
  }
};

// Finds the entry regardless of letter case, then opens it; an open failure reports the archive's
// own error text.
Result<ZipFile> open_part(zip_t* archive, const std::string& part) {
  zip_uint64_t index = 0;
  if (!locate_part(archive, part, index)) return std::unexpected(missing_part_error(part));
  ZipFile file(zip_fopen_index(archive, index, 0));
  if (!file) return fail("cannot open part " + part + ": " + zip_strerror(archive));
  return file;
}

// Every way out of the loop goes through break, so handler.parser is always cleared before the
// result is returned.
Result<void> parse_with_expat(zip_file_t* file, PartHandler& handler, const std::string& part) {
  Result<xml::XmlParser> created = xml::XmlParser::create(nullptr, name_separator);
  if (!created) return std::unexpected(std::move(created.error()));
  xml::XmlParser& parser = *created;
  ExpatBridge bridge;
  bridge.handler = &handler;
  // This is set before any callback can run, so that a handler calling stop() during the first
  // chunk halts expat.
  handler.parser = parser.get();
  parser.set_handlers(&bridge, {.start_element = ExpatBridge::start,
                                .end_element = ExpatBridge::end,
                                .character_data = ExpatBridge::text,
                                .start_doctype = ExpatBridge::doctype});
  Result<void> outcome;
  for (;;) {
    // expat owns the buffer, and zip_fread inflates straight into it, so no copy is made.
    void* buffer = XML_GetBuffer(parser.get(), static_cast<int>(scan_chunk_size));
    if (buffer == nullptr) {
      outcome = fail("out of memory while parsing " + part);
      break;
    }
    const zip_int64_t got = zip_fread(file, buffer, scan_chunk_size);
    if (got < 0) {
      outcome = std::unexpected(unreadable_part_error(part, file));
      break;
    }
    // A zero-byte read means the entry is exhausted. Passing isFinal then lets expat report a
    // document that ends too early.
    const bool last = got == 0;
    if (XML_ParseBuffer(parser.get(), static_cast<int>(got), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
      // A handler's stop() also makes XML_ParseBuffer fail, so its own reason is preferred over
      // expat's error code.
      if (handler.stopped()) outcome = std::unexpected(refused_part_error(part, handler.failure()));
      else
        outcome = fail("part " + part + " is not well-formed XML: " + XML_ErrorString(XML_GetErrorCode(parser.get())) +
                       " at line " + std::to_string(XML_GetCurrentLineNumber(parser.get())));
      break;
    }
    if (last) break;
  }
  handler.parser = nullptr;
  return outcome;
}

// Inflates a part on its own thread, a few chunks ahead of the reader, so that inflating
// and scanning overlap. The queue is bounded, so memory stays at a few chunks whatever the
// part's size. The part's zip_file_t is used by the worker alone until it has finished.
class Inflater {
 public:
  // The worker is started in the body, after every member is initialised, so run() never sees a
  // half-built object.
  Inflater(zip_file_t* file, std::string part) : file_(file), part_(std::move(part)) {
    worker_ = std::jthread([this] { run(); });
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  // Sets stopping_ under the lock so that the worker cannot miss it between its check and its
  // wait. join then waits for a zip_fread already in progress, so file_ is free afterwards.
  ~Inflater() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
  }

  // Blocks until a chunk is queued or the worker has finished. A read error is reported only after
  // every queued chunk has been drained, and 0 means the end of the part. A chunk may be handed
  // out in pieces: with 100 bytes and a capacity of 64, the calls return 64, then 36, and only
  // then is the chunk recycled.
  Result<std::size_t> read(char* into, std::size_t capacity) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !full_.empty() || finished_; });
    if (full_.empty()) {
      if (error_) return std::unexpected(*error_);
      return 0;
    }
    std::vector<char>& front = full_.front();
    const std::size_t n = std::min(capacity, front.size() - consumed_);
    std::memcpy(into, front.data() + consumed_, n);
    consumed_ += n;
    if (consumed_ == front.size()) {
      spare_.push_back(std::move(front));
      full_.pop_front();
      consumed_ = 0;
      // Unlocks before notifying, so that the woken worker can take the mutex at once and refill
      // the queue.
      lock.unlock();
      changed_.notify_all();
    }
    return n;
  }

 private:
  // The bound on full_, which keeps memory at a few chunks.
  static constexpr std::size_t queued_chunks = 3;

  // Waits until fewer than queued_chunks chunks are queued, and reuses a spare buffer when one
  // exists. The inflation runs outside the lock, so that read() can proceed meanwhile.
  void run() {
    for (;;) {
      std::vector<char> chunk;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || full_.size() < queued_chunks; });
        if (stopping_) return;
        if (!spare_.empty()) {
          chunk = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      chunk.resize(scan_chunk_size);
      const zip_int64_t got = zip_fread(file_, chunk.data(), chunk.size());
      std::lock_guard lock(mutex_);
      // Zero bytes means the end of the part, and a negative count means failure. Either way
      // finished_ is set and the worker exits, with error_ recorded only for a failure.
      if (got <= 0) {
        if (got < 0) error_ = unreadable_part_error(part_, file_);
        finished_ = true;
        changed_.notify_all();
        return;
      }
      // Shrinks the chunk to the bytes actually read, so that read() never copies stale bytes.
      chunk.resize(static_cast<std::size_t>(got));
      full_.push_back(std::move(chunk));
      changed_.notify_all();
    }
  }

  zip_file_t* const file_;
  const std::string part_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Inflated chunks not yet fully read, oldest first.
  std::deque<std::vector<char>> full_;    // guarded by mutex_
  // Drained chunks kept for reuse, so that steady streaming allocates nothing.
  std::vector<std::vector<char>> spare_;  // guarded by mutex_
  std::size_t consumed_ = 0;              // of full_.front(); guarded by mutex_
  bool finished_ = false;                 // guarded by mutex_
  bool stopping_ = false;                 // guarded by mutex_
  std::optional<Error> error_;            // guarded by mutex_
  std::jthread worker_;
};

}  // namespace

// stopped() tests for a non-empty failure_, so an empty reason is replaced. Only the first reason
// is kept. Under the scanner, parser is null, and the scanner checks stopped() after each event
// instead.
void PartHandler::stop(std::string reason) {
  if (failure_.empty()) failure_ = reason.empty() ? std::string("stopped") : std::move(reason);
  if (parser != nullptr) XML_StopParser(parser, XML_FALSE);
}

// Matches only attributes without a namespace, and returns the first match.
const Attribute* find_attribute(std::span<const Attribute> attributes, std::string_view local) {
  for (const auto& a : attributes)
    if (a.ns.empty() && a.local == local) return &a;
  return nullptr;
}

Error missing_part_error(const std::string& part) { return Error("the package has no part " + part); }

Error unreadable_part_error(const std::string& part, zip_file_t* file) {
  return Error("cannot read part " + part + ": " + zip_file_strerror(file));
}

Error refused_part_error(const std::string& part, const std::string& reason) {
  return Error("part " + part + ": " + reason);
}

// A negative result from zip_name_locate means the name is not there, and index is left untouched.
bool locate_part(zip_t* archive, const std::string& part, zip_uint64_t& index) {
  const zip_int64_t found = zip_name_locate(archive, part.c_str(), ZIP_FL_NOCASE);
  if (found < 0) return false;
  index = static_cast<zip_uint64_t>(found);
  return true;
}

Result<void> parse_part(zip_t* archive, const std::string& part, PartHandler& handler) {
  auto file = open_part(archive, part);
  if (!file) return std::unexpected(std::move(file.error()));
  return parse_with_expat(file->get(), handler, part);
}

// The Inflater lives in an inner scope, so its worker has joined and stopped using the zip_file_t
// before the handle is reset or reopened.
Result<void> stream_part(zip_t* archive, const std::string& part, PartHandler& handler) {
  auto file = open_part(archive, part);
  if (!file) return std::unexpected(std::move(file.error()));
  Result<ScanOutcome> scanned;
  {
    std::optional<Inflater> inflater;
    try {
      // std::jthread reports a thread that cannot be started by throwing std::system_error.
      inflater.emplace(file->get(), part);
    } catch (const std::system_error&) {
      // No thread to be had: inflate on this one, as the scan asks.
    }
    zip_file_t* const f = file->get();
    const ReadChunk read = [&](char* into, std::size_t capacity) -> Result<std::size_t> {
      if (inflater) return inflater->read(into, capacity);
      const zip_int64_t got = zip_fread(f, into, capacity);
      if (got < 0) return std::unexpected(unreadable_part_error(part, f));
      return static_cast<std::size_t>(got);
    };
    scanned = scan_xml(read, handler);
  }
  // Read failures, syntax errors and a handler's stop all arrive here as the scan's error, and are
  // wrapped with the part's name.
  if (!scanned) return std::unexpected(refused_part_error(part, scanned.error().message));
  if (*scanned == ScanOutcome::done) return {};
  // Another encoding: start over with expat, which reads UTF-16 and the Latin ones.
  file->reset();
  // other_encoding comes only from the prolog, before any event reaches the handler, so the
  // handler receives the part's events once, from expat.
  return parse_part(archive, part, handler);
}

}  // namespace qv::xlsx::detail
