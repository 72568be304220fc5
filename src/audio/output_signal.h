#pragma once

// Every sample the program plays: the generator's table-based signals and their position.

#include <cstdint>

namespace quorvel {

// Index of the next sample of the output table to play; written under OutputMutex.
std::int32_t OutputTablePos();
void SetOutputTablePos(std::int32_t pos);

} // namespace quorvel
