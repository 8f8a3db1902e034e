#ifndef BRINDLOW_APP_ZTAPP_H
#define BRINDLOW_APP_ZTAPP_H

// Registers every native type QML may create or name, the value records
// that travel through signals into QML, and the module declarations old QML
// imports. Runs once, before the application object and any QML engine.
class ZtApp
{
public:
    static void registerTypes();
};

#endif // BRINDLOW_APP_ZTAPP_H
