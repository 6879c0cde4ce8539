#pragma once
// The window that a dialog asked for by logic (a question, a file dialog, a
// chooser) belongs to.
class QWidget;

// The active window, but never a splash: a splash closes and frees itself on
// its timer, and a dialog that waits as its child would go with it. Never the
// help window either: a dialog asked for while it is active belongs to the
// window the help was asked from. Null when no other window is active.
QWidget* ActiveDialogOwner();
