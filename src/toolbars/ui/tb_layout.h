#pragma once

// Saving and restoring where the toolbars of a form are: visible or not, docked in which dock at
// which row and position, or floating where and how wide. One group of values per named
// dockable window ("Rev", "Visible", "DockedTo", "LastDock", "DockRow", "DockPos", "FloatLeft",
// "FloatTop", "FloatRightX"); the store is pluggable, the program keeps it in the registry, one
// subkey per window under a base key.
//
// Loading is forgiving: groups of another revision, unknown docks and unnamed windows are left
// alone; rows, positions and widths are clamped to what the dock and the screens can hold, and a
// floating toolbar never lands off the screens.

#include "platform/registry.h"

#include <QWidget>

#include <string>

namespace quorvel {

class TTBLayoutStore {
public:
    virtual ~TTBLayoutStore() = default;
    virtual int ReadInt(const std::string& group, const char* name, int defaultValue) = 0;
    virtual std::string ReadString(const std::string& group, const char* name,
                                   const std::string& defaultValue) = 0;
    virtual void WriteInt(const std::string& group, const char* name, int value) = 0;
    virtual void WriteString(const std::string& group, const char* name,
                             const std::string& value) = 0;
};

inline constexpr int kLayoutRevision = 2000;

void SaveDockPositions(QWidget* form, TTBLayoutStore& store);
void LoadDockPositions(QWidget* form, TTBLayoutStore& store);
// As LoadDockPositions for a frame whose toolbars may sit in docks of the main form: a dock name
// is looked up in the frame first, then in `mainForm`.
void LoadFrameDockPositions(QWidget* frame, QWidget* mainForm, TTBLayoutStore& store);

// After the stored layouts were reset, nothing may write them again before the program ends
// (the shut-down would otherwise store the layouts of this run and undo the reset).
void StopLayoutSaving();
bool LayoutSavingStopped();
// Lets the layouts be written again: for tests that run several program starts in one process.
void ResumeLayoutSavingForTests();

// The registry store: one subkey per window under `baseKey`, integers as decimal text. Nothing
// once StopLayoutSaving was called.
void SaveDockPositionsToRegistry(QWidget* form, platform::RegistryRoot root,
                                 const std::string& baseKey);
void LoadDockPositionsFromRegistry(QWidget* form, platform::RegistryRoot root,
                                   const std::string& baseKey);
void LoadFrameDockPositionsFromRegistry(QWidget* frame, platform::RegistryRoot root,
                                        const std::string& baseKey, QWidget* mainForm);

} // namespace quorvel
