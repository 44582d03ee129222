import QtQuick
import Marlquin.Screens

// The Tasks page as the home tile and the models open it.
MacOSTasksView {}
