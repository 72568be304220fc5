// A library whose loading faults while the dynamic loader holds its locks: the loader calls the
// resolver of `Chosen` as it relocates the library (the address below refers to it), in the
// middle of dlopen, and the resolver writes through a null pointer. Loaded by the test build of
// the program only.

namespace {

volatile int* volatile nowhere = nullptr;

void Plain() {}

} // namespace

extern "C" {

using Routine = void (*)();

[[gnu::used]] static Routine ResolveChosen() {
    *nowhere = 1;
    return &Plain;
}

void Chosen() __attribute__((ifunc("ResolveChosen")));

Routine chosenAddress = &Chosen;
}
