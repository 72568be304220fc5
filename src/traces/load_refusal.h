#pragma once

// Why a file the user chose could not be loaded, in the user's language. The readers log their
// reasons in the error log's words ("shorter than its header"); each also notes the last one on
// its thread, so that the box that tells the user names the file in its text and says why.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

// Notes why the load running on this thread refuses its file (the log's words).
void NoteLoadRefusal(std::string_view why);
// Forgets the reason noted last: a load starts without one.
void ClearLoadRefusal();
// The reason noted last on this thread (empty when none).
const std::string& LastLoadRefusal();

// The reason (the log's words) of a band list that ends `bytesPast` bytes into a record.
std::string BandRecordCutReason(std::size_t bytesPast);

// The language text that says a reason of the log's words to the user ("It is shorter than its
// header."); a reason without a text of its own says that the file is damaged or of another kind.
int LoadRefusalTextId(std::string_view why);

// A box's text: `first` (the language text that says what failed, 715 "The file could not be
// loaded."), the file's path on a line of its own, and the reason on the next.
std::string FileRefusalText(int first, const std::string& path, std::string_view why);

// The caption of such a box: the file's name, which the window manager does not cut.
std::string FileRefusalCaption(const std::string& path);

} // namespace quorvel
