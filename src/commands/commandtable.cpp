/*
 * Keeps one constant row for each protocol command and looks rows up by numeric id. A row only
 * states conditions: what a request holds in flight, whether a friend's session may send it and
 * when a limited firmware accepts it; applying them is left to the caller. Compile-time checks
 * demand strictly rising ids below 256, and an index of 256 entries is built from the rows, so a
 * lookup goes from id to index to row without a search. All of it is constant data, so no set-up
 * call is needed and the pointers handed out stay valid.
 */
#include "commandtable.h"

#include "protocol/commandids.h"

#include <array>
#include <iterator>

namespace CommandTable {

namespace {

using enum InFlight;
using enum FriendRight;

// These short names fill the last column of the table. This one stands in the rows of the version
// query and of the plain bootloader jump, erase and write, so those four do not depend on the
// version of a limited firmware. The version numbers are left out because this kind has no use for
// them.
constexpr Limited always{Limited::Always};
// Used by the bootloader jump, erase and uncompressed write that go to all CAN devices. The row
// only names the condition; whether the allowance is present has to be found out by the code that
// reads the row. The compressed write to all CAN devices is not part of this group and goes by
// version.
constexpr Limited allCanAllowance{Limited::WithAllCanAllowance};
// Used by COMM_ERASE_BOOTLOADER and its ALL_CAN form. COMM_ERASE_BOOTLOADER_HW goes by version
// instead, so a change to this condition does not reach it.
constexpr Limited eraseBootloaderAllowance{Limited::WithEraseBootloaderAllowance};
// Used by the six rows that write the motor and app configurations or read them in their current
// or default form. The reads of the stored forms are marked never, and COMM_SET_APPCONF_NO_STORE
// goes by version, so the configuration commands do not all follow one rule.
constexpr Limited motorControllerWithFiles{Limited::MotorControllerWithFiles};
// Applies to a limited firmware only, as the whole column does. Such a command may still be sent
// to a firmware without that limit, so this value must not be read as a general ban.
constexpr Limited never{Limited::Never};

// Builds the condition for a command accepted from a given firmware version on: since(3, 47) holds
// major 3 and minor 47. A comparison has to look at the major number first, because 5.2 is later
// than 3.64 although its minor number is smaller.
constexpr Limited since(int major, int minor)
{
    // Each part is stored in one byte, so neither may exceed 255. The casts are explicit because
    // narrowing an int parameter inside braces is otherwise an error.
    return {Limited::Since, quint8(major), quint8(minor)};
}

// Holds a version just as since does but under a kind of its own, so a reader of the table must
// handle it separately and not treat it as a plain version test. One row uses it,
// COMM_HUB_PROVISION, with version 7.0.
constexpr Limited customModuleSince(int major, int minor)
{
    return {Limited::CustomModuleSince, quint8(major), quint8(minor)};
}

// Fills the first two fields of a row from one word, so the id and its printed name cannot drift
// apart: CMD(COMM_ALIVE) becomes COMM_ALIVE, "COMM_ALIVE". The comma in the expansion separates
// the two fields, which is why the macro works only inside the braces of a row. It is undefined
// again after the table, to keep so short a name from reaching other code.
#define CMD(id) id, #id

// Columns: the command; what its request keeps in flight until the reply;
// whether a friend's session may send it; when a limited firmware accepts it.
// clang-format off
constexpr Command commands[] = {
    {CMD(COMM_GET_FW_VERSION),                 FwVersion,           May,              always},
    {CMD(COMM_JUMP_TO_BOOTLOADER),             None,                Refused,          always},
    {CMD(COMM_ERASE_NEW_APP),                  None,                Refused,          always},
    {CMD(COMM_WRITE_NEW_APP_DATA),             None,                Refused,          always},
    {CMD(COMM_GET_VALUES),                     Values,              May,              since(3, 47)},
    {CMD(COMM_SET_DUTY_CYCLE),                 None,                May,              since(3, 47)},
    {CMD(COMM_SET_CURRENT),                    None,                May,              since(3, 47)},
    {CMD(COMM_SET_CURRENT_BRAKE),              None,                May,              since(3, 47)},
    {CMD(COMM_SET_RPM),                        None,                May,              since(3, 47)},
    {CMD(COMM_SET_POS),                        None,                May,              since(3, 47)},
    {CMD(COMM_SET_HANDBRAKE),                  None,                May,              since(3, 47)},
    {CMD(COMM_SET_DETECT),                     None,                May,              since(3, 47)},
    {CMD(COMM_SET_SERVO_POS),                  None,                May,              since(3, 47)},
    {CMD(COMM_SET_MCCONF),                     McConfWrite,         May,              motorControllerWithFiles},
    {CMD(COMM_GET_MCCONF),                     McConf,              May,              motorControllerWithFiles},
    {CMD(COMM_GET_MCCONF_DEFAULT),             McConf,              May,              motorControllerWithFiles},
    {CMD(COMM_SET_APPCONF),                    AppConfWrite,        May,              motorControllerWithFiles},
    {CMD(COMM_GET_APPCONF),                    AppConf,             May,              motorControllerWithFiles},
    {CMD(COMM_GET_APPCONF_DEFAULT),            AppConf,             May,              motorControllerWithFiles},
    {CMD(COMM_SAMPLE_PRINT),                   None,                May,              since(3, 47)},
    {CMD(COMM_TERMINAL_CMD),                   None,                Refused,          since(3, 47)},
    {CMD(COMM_PRINT),                          None,                May,              since(3, 47)},
    {CMD(COMM_ROTOR_POSITION),                 None,                May,              since(3, 47)},
    {CMD(COMM_EXPERIMENT_SAMPLE),              None,                May,              since(3, 47)},
    {CMD(COMM_DETECT_MOTOR_PARAM),             None,                May,              since(3, 47)},
    {CMD(COMM_MEASURE_RL),                     None,                May,              since(3, 47)},
    {CMD(COMM_MEASURE_LINKAGE),                None,                May,              since(3, 47)},
    {CMD(COMM_MEASURE_ENCODER),                None,                May,              since(3, 47)},
    {CMD(COMM_MEASURE_HALL_FOC),               None,                May,              since(3, 47)},
    {CMD(COMM_REBOOT),                         None,                May,              since(3, 47)},
    {CMD(COMM_ALIVE),                          None,                May,              since(3, 47)},
    {CMD(COMM_GET_DECODED_PPM),                DecodedPpm,          May,              since(3, 47)},
    {CMD(COMM_GET_DECODED_ADC),                DecodedAdc,          May,              since(3, 47)},
    {CMD(COMM_GET_DECODED_CHUK),               DecodedChuk,         May,              since(3, 47)},
    {CMD(COMM_FORWARD_CAN),                    None,                ForwardedCommand, since(3, 47)},
    {CMD(COMM_SET_CHUK_DATA),                  None,                May,              since(3, 47)},
    {CMD(COMM_CUSTOM_APP_DATA),                None,                May,              since(3, 47)},
    {CMD(COMM_PAIR_NRF),                       None,                Refused,          since(3, 47)},
    {CMD(COMM_GPD_SET_FSW),                    None,                May,              since(3, 47)},
    {CMD(COMM_GPD_BUFFER_NOTIFY),              None,                May,              since(3, 47)},
    {CMD(COMM_GET_GPD_BUFFER_SIZE_LEFT),       None,                May,              since(3, 47)},
    {CMD(COMM_GPD_FILL_BUFFER),                None,                May,              since(3, 47)},
    {CMD(COMM_GPD_OUTPUT_SAMPLE),              None,                May,              since(3, 47)},
    {CMD(COMM_GPD_SET_MODE),                   None,                May,              since(3, 47)},
    {CMD(COMM_GPD_FILL_BUFFER_INT8),           None,                May,              since(3, 47)},
    {CMD(COMM_GPD_FILL_BUFFER_INT16),          None,                May,              since(3, 47)},
    {CMD(COMM_GPD_SET_BUFFER_INT_SCALE),       None,                May,              since(3, 47)},
    {CMD(COMM_GET_VALUES_SETUP),               SetupValues,         May,              since(3, 47)},
    {CMD(COMM_SET_MCCONF_TEMP),                None,                May,              since(3, 47)},
    {CMD(COMM_SET_MCCONF_TEMP_SETUP),          None,                May,              since(3, 47)},
    {CMD(COMM_GET_VALUES_SELECTIVE),           Values,              May,              since(3, 47)},
    {CMD(COMM_GET_VALUES_SETUP_SELECTIVE),     SetupValues,         May,              since(3, 47)},
    {CMD(COMM_MEASURE_LINKAGE_OPENLOOP),       None,                May,              since(3, 47)},
    {CMD(COMM_DETECT_ALL_FOC),                 None,                May,              since(3, 47)},
    {CMD(COMM_JUMP_TO_BOOTLOADER_ALL_CAN),     None,                Refused,          allCanAllowance},
    {CMD(COMM_ERASE_NEW_APP_ALL_CAN),          None,                Refused,          allCanAllowance},
    {CMD(COMM_WRITE_NEW_APP_DATA_ALL_CAN),     None,                Refused,          allCanAllowance},
    {CMD(COMM_PING_CAN),                       CanPing,             May,              since(3, 47)},
    {CMD(COMM_DISABLE_APP_OUTPUT),             None,                May,              since(3, 47)},
    {CMD(COMM_TERMINAL_CMD_SYNC),              None,                Refused,          since(3, 52)},
    {CMD(COMM_GET_IMU_DATA),                   Imu,                 May,              since(3, 52)},
    {CMD(COMM_BM_CONNECT),                     None,                Refused,          since(3, 54)},
    {CMD(COMM_BM_ERASE_FLASH_ALL),             None,                Refused,          since(3, 54)},
    {CMD(COMM_BM_WRITE_FLASH),                 None,                Refused,          since(3, 54)},
    {CMD(COMM_BM_REBOOT),                      None,                Refused,          since(3, 54)},
    {CMD(COMM_BM_DISCONNECT),                  None,                Refused,          since(3, 54)},
    {CMD(COMM_BM_MAP_PINS_DEFAULT),            None,                Refused,          since(3, 59)},
    {CMD(COMM_BM_MAP_PINS_NRF5X),              None,                Refused,          since(3, 59)},
    {CMD(COMM_ERASE_BOOTLOADER),               None,                Refused,          eraseBootloaderAllowance},
    {CMD(COMM_ERASE_BOOTLOADER_ALL_CAN),       None,                Refused,          eraseBootloaderAllowance},
    {CMD(COMM_PLOT_INIT),                      None,                May,              since(3, 60)},
    {CMD(COMM_PLOT_DATA),                      None,                May,              since(3, 60)},
    {CMD(COMM_PLOT_ADD_GRAPH),                 None,                May,              since(3, 60)},
    {CMD(COMM_PLOT_SET_GRAPH),                 None,                May,              since(3, 60)},
    {CMD(COMM_RESERVED_79),                    None,                May,              since(3, 62)},
    {CMD(COMM_BM_MEM_READ),                    None,                Refused,          since(3, 62)},
    {CMD(COMM_WRITE_NEW_APP_DATA_LZO),         None,                Refused,          since(3, 63)},
    {CMD(COMM_WRITE_NEW_APP_DATA_ALL_CAN_LZO), None,                Refused,          since(3, 63)},
    {CMD(COMM_BM_WRITE_FLASH_LZO),             None,                Refused,          since(3, 63)},
    {CMD(COMM_SET_CURRENT_REL),                None,                May,              since(3, 64)},
    {CMD(COMM_CAN_FWD_FRAME),                  None,                Refused,          since(5, 2)},
    {CMD(COMM_SET_BATTERY_CUT),                None,                May,              since(3, 64)},
    {CMD(COMM_SET_BLE_NAME),                   None,                May,              since(5, 2)},
    {CMD(COMM_SET_BLE_PIN),                    None,                Refused,          since(5, 2)},
    {CMD(COMM_RESERVED_89),                    None,                May,              since(5, 2)},
    {CMD(COMM_GET_IMU_CALIBRATION),            None,                May,              since(5, 2)},
    {CMD(COMM_RESERVED_91),                    None,                May,              since(5, 2)},
    {CMD(COMM_CUSTOM_CONFIG_GET_CHUNK),        None,                May,              since(5, 2)},
    {CMD(COMM_CUSTOM_CONFIG_GET),              CustomConfig,        May,              since(5, 2)},
    {CMD(COMM_CUSTOM_CONFIG_GET_DEFAULT),      CustomConfig,        May,              since(5, 2)},
    {CMD(COMM_CUSTOM_CONFIG_SET),              None,                May,              since(5, 2)},
    {CMD(COMM_BMS_GET_VALUES),                 Bms,                 May,              since(5, 2)},
    {CMD(COMM_BMS_SET_CHARGE_ALLOWED),         None,                May,              since(5, 2)},
    {CMD(COMM_BMS_SET_BALANCE_OVERRIDE),       None,                May,              since(5, 2)},
    {CMD(COMM_BMS_RESET_COUNTERS),             None,                May,              since(5, 2)},
    {CMD(COMM_BMS_FORCE_BALANCE),              None,                May,              since(5, 2)},
    {CMD(COMM_BMS_ZERO_CURRENT_OFFSET),        None,                May,              since(5, 2)},
    {CMD(COMM_RESERVED_102),                   None,                Refused,          since(5, 2)},
    {CMD(COMM_RESERVED_103),                   None,                Refused,          since(5, 2)},
    {CMD(COMM_RESERVED_104),                   None,                Refused,          since(5, 2)},
    {CMD(COMM_RESERVED_105),                   None,                Refused,          since(5, 2)},
    {CMD(COMM_JUMP_TO_BOOTLOADER_HW),          None,                Refused,          since(5, 2)},
    {CMD(COMM_ERASE_NEW_APP_HW),               None,                Refused,          since(5, 2)},
    {CMD(COMM_WRITE_NEW_APP_DATA_HW),          None,                Refused,          since(5, 2)},
    {CMD(COMM_ERASE_BOOTLOADER_HW),            None,                Refused,          since(5, 2)},
    {CMD(COMM_SET_ODOMETER),                   None,                May,              since(5, 2)},
    {CMD(COMM_PSW_GET_STATUS),                 None,                May,              since(5, 3)},
    {CMD(COMM_PSW_SWITCH),                     None,                May,              since(5, 3)},
    {CMD(COMM_BMS_CAN_VALUES),                 None,                May,              since(5, 3)},
    {CMD(COMM_RESERVED_114),                   None,                May,              since(5, 3)},
    {CMD(COMM_RESERVED_115),                   None,                May,              since(5, 3)},
    {CMD(COMM_RESERVED_116),                   None,                Refused,          since(5, 3)},
    {CMD(COMM_QML_UI_HW_GET),                  None,                May,              since(5, 3)},
    {CMD(COMM_QML_UI_APP_GET),                 None,                May,              since(5, 3)},
    {CMD(COMM_CUSTOM_HW_DATA),                 None,                Refused,          since(5, 3)},
    {CMD(COMM_QML_UI_ERASE),                   None,                Refused,          since(5, 3)},
    {CMD(COMM_QML_UI_WRITE),                   None,                Refused,          since(5, 3)},
    {CMD(COMM_IO_BOARD_GET_ALL),               None,                May,              since(5, 3)},
    {CMD(COMM_IO_BOARD_SET_PWM),               None,                May,              since(5, 3)},
    {CMD(COMM_IO_BOARD_SET_DIGITAL),           None,                May,              since(5, 3)},
    {CMD(COMM_RESERVED_125),                   None,                Refused,          since(5, 3)},
    {CMD(COMM_RESERVED_126),                   None,                May,              since(5, 3)},
    {CMD(COMM_RESERVED_127),                   None,                May,              since(5, 3)},
    {CMD(COMM_GET_STATS),                      Stats,               May,              since(5, 3)},
    {CMD(COMM_RESET_STATS),                    None,                May,              since(6, 0)},
    {CMD(COMM_LISP_READ_CODE),                 None,                May,              since(6, 0)},
    {CMD(COMM_LISP_WRITE_CODE),                None,                Refused,          since(6, 0)},
    {CMD(COMM_LISP_ERASE_CODE),                None,                Refused,          since(6, 0)},
    {CMD(COMM_LISP_SET_RUNNING),               None,                May,              since(6, 0)},
    {CMD(COMM_LISP_GET_STATS),                 LispStats,           May,              since(6, 0)},
    {CMD(COMM_LISP_PRINT),                     None,                May,              since(6, 0)},
    {CMD(COMM_RESERVED_136),                   None,                May,              since(6, 0)},
    {CMD(COMM_RESERVED_137),                   None,                May,              since(6, 0)},
    {CMD(COMM_LISP_REPL_CMD),                  None,                Refused,          since(6, 0)},
    {CMD(COMM_LISP_STREAM_CODE),               None,                Refused,          since(6, 0)},
    {CMD(COMM_FILE_LIST),                      None,                May,              since(6, 0)},
    {CMD(COMM_FILE_READ),                      None,                May,              since(6, 0)},
    {CMD(COMM_FILE_WRITE),                     None,                Refused,          since(6, 0)},
    {CMD(COMM_FILE_MKDIR),                     None,                Refused,          since(6, 0)},
    {CMD(COMM_FILE_REMOVE),                    None,                Refused,          since(6, 0)},
    {CMD(COMM_LOG_START),                      None,                May,              since(6, 0)},
    {CMD(COMM_LOG_STOP),                       None,                May,              since(6, 0)},
    {CMD(COMM_LOG_CONFIG_FIELD),               None,                May,              since(6, 0)},
    {CMD(COMM_LOG_SAMPLES_F32),                None,                May,              since(6, 0)},
    {CMD(COMM_SET_APPCONF_NO_STORE),           AppConfNoStoreWrite, May,              since(6, 0)},
    {CMD(COMM_GET_GNSS),                       None,                May,              since(6, 0)},
    {CMD(COMM_LOG_SAMPLES_F64),                None,                May,              since(6, 0)},
    {CMD(COMM_RESERVED_153),                   None,                Refused,          never},
    {CMD(COMM_RESERVED_154),                   None,                Refused,          never},
    {CMD(COMM_RESERVED_155),                   None,                Refused,          never},
    {CMD(COMM_SHUTDOWN),                       None,                May,              never},
    {CMD(COMM_CAN_UPDATE_BAUD_ALL),            None,                May,              never},
    {CMD(COMM_MOTOR_ESTOP),                    None,                May,              never},
    {CMD(COMM_HUB_PROVISION),                  None,                ProvisionReads,   customModuleSince(7, 0)},
    {CMD(COMM_CRASH_DUMP),                     None,                May,              never},
    {CMD(COMM_CRASH_REPORT),                   None,                May,              never},
    {CMD(COMM_CRASH_COLLECTED),                None,                May,              never},
    {CMD(COMM_AUDIO_STREAM),                   None,                May,              never},
    {CMD(COMM_NET_STATUS),                     None,                May,              never},
    {CMD(COMM_PKG),                            None,                Refused,          since(6, 0)},
    {CMD(COMM_CAMERA),                         None,                Refused,          never},
    {CMD(COMM_GET_MCCONF_STORED),              McConf,              May,              never},
    {CMD(COMM_GET_APPCONF_STORED),             AppConf,             May,              never},
    {CMD(COMM_CUSTOM_CONFIG_GET_STORED),       CustomConfig,        May,              never},
};
// clang-format on

#undef CMD

// Compares each row with the one before it. Equal ids fail as well as falling ones, so this proves
// the ids unique and not merely ordered: 5, 6, 6 is rejected at its last pair. Gaps are allowed,
// so 5, 7 passes, and a row's position therefore need not equal its id.
constexpr bool sortedById()
{
    // Starts at 1 because every step looks back one row; starting at 0 would read before the
    // table.
    for (std::size_t i = 1; i < std::size(commands); ++i) {
        if (commands[i - 1].id >= commands[i].id)
            return false;
    }
    return true;
}
// A new command has to be inserted at the place its id demands, or the build stops here. If two
// rows had the same id, the later one would silently replace the earlier in the index below, and
// find could never return the first.
static_assert(sortedById(), "one row per command id, in the order of the ids");
// Testing the last row is enough only because the check above has shown the ids to rise, which
// makes the last one the largest. The limit matters twice: the index below has 256 entries, and a
// request carries its id in a single byte, where 256 would go out as 0.
static_assert(commands[std::size(commands) - 1].id < 256, "command ids are one byte");

// Row index by command id, -1 for ids without a row.
constexpr std::array<qint16, 256> rowIndex = [] {
    std::array<qint16, 256> index{};
    // Zero is a real position, that of COMM_GET_FW_VERSION, and the array starts out filled with
    // zeros. Without this step every id that has no row would be taken for the version query.
    index.fill(-1);
    // Stores each row's position under its id. With unique ids below 256 there are at most 256
    // rows, so a position always fits in a qint16 and cannot be mistaken for the negative mark.
    for (std::size_t i = 0; i < std::size(commands); ++i)
        index[std::size_t(commands[i].id)] = qint16(i);
    return index;
}();

} // namespace

// Returns the row of a command, or nullptr for an id that is negative, above 255 or without a row,
// so callers must test the result before using it. The pointer leads into the constant table and
// must not be freed. A found row is not always a plain yes or no for a friend's session:
// COMM_FORWARD_CAN and COMM_HUB_PROVISION carry values other than May and Refused, which the
// caller has to handle too.
const Command *find(int id)
{
    // The order of the tests matters: evaluation stops at the first one that is true, so the index
    // is read only for ids from 0 to 255. Placed first, the last test would read outside the array
    // for ids such as -1 or 256.
    if (id < 0 || id >= int(rowIndex.size()) || rowIndex[std::size_t(id)] < 0)
        return nullptr;
    // Two steps are needed because gaps in the ids shift the positions; using the id itself as the
    // row number would give a wrong row after the first gap. The position is not negative here, so
    // the conversion to an unsigned type keeps its value.
    return &commands[std::size_t(rowIndex[std::size_t(id)])];
}

// Gives the rows in rising id order as a view of the table, without copying it; the view stays
// valid for the whole run. Code that goes through the rows by in-flight kind should expect several
// matches: McConf, for example, belongs to the current, default and stored reads of the motor
// configuration, while many rows have None.
std::span<const Command> all()
{
    return commands;
}

} // namespace CommandTable
