#ifndef BRINDLOW_COMMANDS_COMMANDTYPES_H
#define BRINDLOW_COMMANDS_COMMANDTYPES_H

#include <QMetaType>

// Small request argument types of the command layer. Each travels as one
// byte; the controller defines the meaning of the values.

// What the controller streams as its rotor position (COMM_SET_DETECT);
// DISP_POS_MODE_ENCODER makes it report the position as rotorPosReceived.
typedef enum {
    DISP_POS_MODE_NONE = 0,
    DISP_POS_MODE_INDUCTANCE,
    DISP_POS_MODE_OBSERVER,
    DISP_POS_MODE_ENCODER,
} disp_pos_mode;

// Output of the general-purpose signal generator.
typedef enum {
    GPD_OUTPUT_MODE_NONE = 0,
    GPD_OUTPUT_MODE_MODULATION,
    GPD_OUTPUT_MODE_VOLTAGE,
    GPD_OUTPUT_MODE_CURRENT,
} gpd_output_mode;

// What the controller samples for COMM_SAMPLE_PRINT.
typedef enum {
    DEBUG_SAMPLING_OFF = 0,
    DEBUG_SAMPLING_NOW,
    DEBUG_SAMPLING_START,
    DEBUG_SAMPLING_TRIGGER_START,
    DEBUG_SAMPLING_TRIGGER_FAULT,
    DEBUG_SAMPLING_TRIGGER_START_NOSEND,
    DEBUG_SAMPLING_TRIGGER_FAULT_NOSEND,
    DEBUG_SAMPLING_SEND_LAST_SAMPLES,
    DEBUG_SAMPLING_SEND_SINGLE_SAMPLE,
} debug_sampling_mode;

// A nunchuk's state, sent to the controller as remote input.
struct chuck_data
{
    int js_x = 0;
    int js_y = 0;
    int acc_x = 0;
    int acc_y = 0;
    int acc_z = 0;
    bool bt_c = false;
    bool bt_z = false;
};

Q_DECLARE_METATYPE(chuck_data)

#endif // BRINDLOW_COMMANDS_COMMANDTYPES_H
