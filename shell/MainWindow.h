#pragma once
// The main window as the files it includes see it: a parent for their
// dialogs, without the main window's class. nullptr while there is no main
// window.
class QWidget;

QWidget* MainWindowWidget();
