#pragma once
// Private to the XLSX reader: where the text of a string item lies. A shared string (<si>)
// and a sheet's inline string (<is>) hold the same content, so one reading serves both:
// either one <t>, or rich-text runs <r>, each with one <t>, whose texts join in order. Run
// properties (<rPr>), phonetic readings shown above the text (<rPh>) and their settings
// (<phoneticPr>) are no part of the text. Defined here in full so that the two part
// handlers, which see every element of their largest parts, inline it.

#include <cstdint>
#include <string_view>

namespace qv::xlsx::detail {

// Follows the elements inside one string item. It holds no text: the handler keeps the
// character data that arrives while in_text() holds, and skips the subtree of any element
// that open() refuses, so that its events never reach this.
class RichText {
 public:
  // The item's element (<si> or <is>) has just opened.
  void begin() { place_ = Place::item; }

  // An element inside the item opens: true when it belongs to the text's structure.
  [[nodiscard]] bool open(std::string_view local) {
    switch (place_) {
      case Place::item:
        if (local == "t") {
          place_ = Place::item_text;
          return true;
        }
        if (local == "r") {
          place_ = Place::run;
          return true;
        }
        return false;
      case Place::run:
        if (local == "t") {
          place_ = Place::run_text;
          return true;
        }
        return false;
      case Place::item_text:
      case Place::run_text: return false;
    }
    return false;
  }

  // The innermost open element that open() accepted closes, or the item itself when none is
  // open: true when the item closed.
  [[nodiscard]] bool close() {
    switch (place_) {
      case Place::item_text:
      case Place::run: place_ = Place::item; return false;
      case Place::run_text: place_ = Place::run; return false;
      case Place::item: return true;
    }
    return true;
  }

  // Whether character data here is part of the item's text.
  [[nodiscard]] bool in_text() const { return place_ == Place::item_text || place_ == Place::run_text; }

 private:
  enum class Place : std::uint8_t { item, item_text, run, run_text };
  Place place_ = Place::item;
};

}  // namespace qv::xlsx::detail
