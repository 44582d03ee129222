import QtQuick
import Marlquin.Screens

// The Share page as the home tile opens it.
MacOSShareView {}
