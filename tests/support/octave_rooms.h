#pragma once

// Synthetic room responses with a known decay per octave band and their room-acoustic values
// from the numpy ISO 3382-1 evaluation (tests/oracles/room_octave_decay.py, which describes the
// responses). The responses are rebuilt here from the numbers that script writes.

#include <array>
#include <string>
#include <vector>

namespace quorvel::test {

// What the evaluation gives for one signal, in the order of the data file.
struct OctaveRoomValues {
    double edt = 0.0, t20 = 0.0, t30 = 0.0, d50 = 0.0, d80 = 0.0, c50 = 0.0, c80 = 0.0, ts = 0.0;
    double noiseDb = 0.0;
    int onset = 0;
};

// Which signal a value row belongs to.
enum class OctaveSignal { Butterworth = 0, ProgramBank = 1, Broadband = 2 };

struct OctaveRoomCase {
    int number = 0;
    int room = 0;         // the set of decay times
    double noiseDb = 0.0; // the white noise floor re the direct sound
    int length = 0;
    std::array<double, 8> gains{};
    OctaveRoomValues broadband;
    std::array<OctaveRoomValues, 8> butterworth{}; // band k of the third-order Butterworth bank
    std::array<OctaveRoomValues, 8> bank{};        // band k of the program's band sections
};

struct OctaveRoomData {
    int rate = 0;
    std::array<std::array<double, 18>, 8> butterworthSos{}; // three sections b0 b1 b2 a0 a1 a2
    std::array<std::array<double, 6>, 8> bankSection{};     // b0 b1 b2 a0 a1 a2
    std::vector<OctaveRoomCase> cases;
};

// Reads tests/data/room/octave_decay_<rate>.txt; no cases when it is missing.
OctaveRoomData LoadOctaveRooms(int rate);

// The response of a case, as the script built it.
std::vector<double> OctaveRoomResponse(const OctaveRoomData& data, const OctaveRoomCase& c);

// Band k of a signal through the Butterworth bank (second-order sections, forwards).
std::vector<double> ButterworthBand(const OctaveRoomData& data, int k, std::vector<double> x);

} // namespace quorvel::test
