#pragma once

// Code hooking, each way undoable: a routine's first bytes replaced by a jump to a replacement
// while a trampoline runs the replaced bytes and jumps back (x86-64, with mprotect); a class's
// virtual slot replaced; a module's imports (its global offset table entries, found through the
// dynamic section) pointed at a replacement. The x86 instruction-length decoder the trampoline
// needs is here too.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel::crash {

class EHookError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EProcNull : public EHookError {
public:
    using EHookError::EHookError;
};
class EHookingError : public EHookError {
public:
    using EHookError::EHookError;
};

// The length of the instruction at `address`; false for an unknown one (length 1). In 64-bit mode
// REX prefixes, 64-bit immediates and offsets and the hint NOPs 0F 1E / 0F 1F are known too.
bool GetInstructionLength(const void* address, std::size_t& length, bool mode64 = true);
// Length of a routine up to and including its first return (C2 to CB); 1 without one within
// `limit`.
std::size_t RoutineLength(const void* address, std::size_t limit, bool mode64 = true);

// Writes bytes into code or read-only data: the pages made writable, the bytes copied, the old
// protection restored.
void PatchCode(void* address, const void* bytes, std::size_t count);
// E9 and the 32-bit displacement target - at - 5; throws EHookingError when out of reach.
void WriteJump(void* at, const void* target);

// Hooks a routine: calls of it reach `replacement`; the result is the trampoline that runs the
// original. Hooking a hooked routine again gives the same trampoline. Throws EProcNull for a null
// routine and EHookingError when the entry cannot be moved (unknown or too short code).
void* HookRoutine(void* routine, void* replacement, const std::string& name);
// Undoes the hook of a routine (given by its address or its trampoline's); false when none.
bool RestoreRoutine(void* routineOrTrampoline);

// Replaces slot `slot` of a virtual table; gives the method it replaced (for a slot replaced by
// this method already, the method recorded then). Null when the slot lies in no loaded module.
void* ReplaceVirtualMethod(void** vtable, int slot, void* method);
bool RestoreVirtualMethod(void** vtable, int slot);

// Points the global offset table entries of `module` (its load address) that import `symbol`
// (or hold `routine`) at `replacement`. In restore mode nothing is recorded for undoing. Gives
// the routine when an entry was patched, else null; throws EHookingError when nothing matched
// and mayFail is not set.
void* PatchModuleImports(std::uintptr_t module, const std::string& exportingModule, void* routine,
                         bool restoreMode, bool mayFail, const std::string& symbol,
                         void* replacement);
// Looks `symbol` up in the exporting module and patches the imports of each named loaded module
// ("" names the program itself). True when any was patched; `replaced` gets the routine.
bool PatchImports(const std::vector<std::string>& modules, const std::string& exportingModule,
                  bool mayFail, void*& replaced, void* replacement, const std::string& symbol);

// Undoes every hook: imports, virtual slots, then code patches from the last to the first.
void UndoAllHooks();

} // namespace quorvel::crash
