import QtQuick

// A shared control that reaches up into the shell, twice: a Frame and a ShellModel.
Frame {
    property ShellModel shell
}
