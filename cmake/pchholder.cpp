// Compiled only to build the precompiled header its test programs share.
