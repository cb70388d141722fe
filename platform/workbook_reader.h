// Reading spreadsheet workbooks (.xlsx, .ods): what a workbook needs from libraries of the
// system, the members of its zip archive and the events of its XML documents. What the
// members and their elements mean is the caller's (commands/sheet_list.h).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// An element's or attribute's name: "URI local" (its namespace's URI, one blank, its local
// name) in a namespace, its local name alone in none.
struct XmlAttribute {
  std::string_view name;
  std::string_view value;
};

// Told the events of one XML document, in order.
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual void start_element(std::string_view name,
                             const std::vector<XmlAttribute>& attributes) = 0;
  virtual void end_element(std::string_view name) = 0;
  // Character data in pieces of any length: the text of one element may come in several.
  virtual void characters(std::string_view text) = 0;
};

// How a read went: on failure, `detail` says why, in Spanish (a damaged archive, a member
// too large, the library missing and the package that holds it).
struct ReadOutcome {
  bool ok = false;
  std::string detail;
};

// A zip archive open for reading, over bytes its opener keeps.
class ZipArchive {
 public:
  virtual ~ZipArchive() = default;
  // Whether the archive holds a member of that name.
  virtual bool has(const std::string& name) const = 0;
  // The member `name` whole, unpacked and checked, into `bytes`; refused when it would be
  // more than `limit` bytes unpacked (the read stops there: a small archive may unpack into
  // gigabytes), and when it is missing, damaged or encrypted.
  virtual ReadOutcome read(const std::string& name, std::size_t limit,
                           std::string& bytes) const = 0;
};

class WorkbookReader {
 public:
  virtual ~WorkbookReader() = default;
  // The zip archive held in `bytes`, which must outlive it; null when it cannot be opened,
  // and `detail` says why.
  virtual std::unique_ptr<ZipArchive> open_zip(std::string_view bytes,
                                               std::string& detail) const = 0;
  // Parses the XML document `document`, telling `handler` its events. A document type
  // declaration (DOCTYPE) is refused, and with it every entity a document could declare:
  // no workbook has one.
  virtual ReadOutcome parse_xml(std::string_view document, XmlHandler& handler) const = 0;
};

}  // namespace platform
