import QtQuick

// A dialog or tool built when it is first wanted and kept from then on.
// Its file is named in `source`, not its type: naming the type would
// compile it with the page that holds it. The slot forwards the opening
// call, so callers need not wait for it to be built.
Loader {
    active: false

    function built() {
        active = true
        return item
    }

    function openDialog() {
        built().openDialog()
    }
}
