// The outline of a message read without GMime, but only where it is sure
// to be the outline GMime reads: a message of one leaf part, or one whose
// header names a multipart by one plain Content-Type field with one plain
// boundary and whose parts are each a single leaf (no multipart or message
// inside) with a plain header of their own. Any line that GMime might take for a boundary where
// this reading does not, any header line that is neither a field nor a fold,
// any field written in a way GMime might read otherwise: not sure. The parts
// end where GMime ends them at the latest, so a part's content here holds
// the content GMime gives it (and at most its last line end more).
#pragma once

#include <string_view>
#include <vector>

// GMime reads no message whose header holds a line that begins with a run
// of some 4,200 bytes without a blank; a header line this long is left to it.
constexpr size_t kLongestHeaderLine = 4096;

// Whether every line of the header block that begins `message` (up to its
// first empty line) is shorter than kLongestHeaderLine.
bool HeaderLinesShort(std::string_view message);

struct LeafPart {
  // How its content is encoded, as far as told for sure.
  enum class Encoding {
    Plain,            // none named, or 7bit, 8bit or binary: the content is the bytes
    Base64,           // named by one unfolded field
    QuotedPrintable,  // the same
    Other,            // anything else, or not sure
  };
  std::string_view Content;  // from after its header's empty line to its boundary line
  Encoding Coding = Encoding::Other;
  bool Text = true;  // a text/* type, or no type (text/plain)
};

// The leaves of `message` (its bytes from its header on), in order; false
// when its outline is not sure as above.
bool ReadLeaves(std::string_view message, std::vector<LeafPart>* leaves);
