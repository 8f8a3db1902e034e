// The connect screen's sign of a Bluetooth LE scan under way, made only
// while one runs.
import QtQuick.Controls

BusyIndicator {
    running: true
}
