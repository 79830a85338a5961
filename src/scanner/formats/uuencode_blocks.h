// Files sent uuencoded inside the text of a message, as mail programs of
// the worm's time attached them: a line "begin MODE NAME", lines of
// uuencoded data, and a line "end".
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Calls `found` with the name and the decoded bytes of each block in `text`,
// each decoded to at most `most` bytes (a longer one is cut there).
void ForEachUuBlock(std::string_view text, size_t most,
                    const std::function<void(const std::string& name, const std::string& bytes)>& found);
