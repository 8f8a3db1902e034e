// What the full interface's realtime timer asks the controller for, by the
// page in view. A request is [command name, argument or undefined]; an
// interval of 0 leaves the timer's interval as it was.
.pragma library

// The last plan, handed out again while its page stays: the timer asks
// for it twenty times a second. A plan is read, never changed.
var last = null

function plan(page, rtIndex, rtLogOpen) {
    if (last === null || last.page !== page || last.rtIndex !== rtIndex || last.rtLogOpen !== rtLogOpen)
        last = { page: page, rtIndex: rtIndex, rtLogOpen: rtLogOpen, plan: freshPlan(page, rtIndex, rtLogOpen) }
    return last.plan
}

function freshPlan(page, rtIndex, rtLogOpen) {
    if (rtLogOpen) {
        var all = [["getValues"], ["getValuesSetup"], ["getImuData", 0xFFFF]]
        if (page === "bms")
            all.push(["bmsGetValues"])
        return { interval: 50, requests: all }
    }

    if (page === "rt") {
        switch (rtIndex) {
        case 0: return { interval: 50, requests: [["getValues"]] }
        case 1: return { interval: 50, requests: [["getValuesSetup"], ["getImuData", 0x2]] }
        case 2: return { interval: 20, requests: [["getImuData", 0x1FF]] }
        case 4: return { interval: 50, requests: [["getValuesSetup"]] }
        case 3: return { interval: 100, requests: [["getValuesSetupSelective", 0x7E00], ["getStats", 0xFFFFFFFF]] }
        }
    } else if (page === "bms") {
        return { interval: 100, requests: [["bmsGetValues"]] }
    }
    return { interval: 0, requests: [] }
}

// The command layer's methods, each looked up once: looking a method up
// makes a new function object, which at twenty sends a second was most of
// the garbage the JavaScript heap grew by while the window idles.
var methodsOf = null
var methods = ({})

function method(commands, name) {
    if (methodsOf !== commands) {
        methodsOf = commands
        methods = {}
    }
    var m = methods[name]
    if (m === undefined) {
        m = commands[name]
        methods[name] = m
    }
    return m
}

// Sends the planned requests through the command layer.
function send(commands, requests) {
    for (var i = 0; i < requests.length; i++) {
        var r = requests[i]
        var m = method(commands, r[0])
        if (r.length > 1)
            m.call(commands, r[1])
        else
            m.call(commands)
    }
}
