#ifndef BRINDLOW_APP_PLATFORMPERMISSIONS_H
#define BRINDLOW_APP_PLATFORMPERMISSIONS_H

// Runtime permissions (Bluetooth scanning, location, files). This platform
// asks for none, so every request is granted; tests can make it refuse.
class PlatformPermissions
{
public:
    static bool granted() { return sGranted; }
    static void setGranted(bool granted) { sGranted = granted; }

private:
    static inline bool sGranted = true;
};

#endif // BRINDLOW_APP_PLATFORMPERMISSIONS_H
