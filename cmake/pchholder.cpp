// Compiled only to build the precompiled header the targets reaching one set of Qt modules share.
