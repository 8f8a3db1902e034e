#ifndef BRINDLOW_PROTOCOL_PROTOCOLLOG_H
#define BRINDLOW_PROTOCOL_PROTOCOLLOG_H

#include <QLoggingCategory>

// Messages of the protocol area: "brindlow.protocol".
Q_DECLARE_LOGGING_CATEGORY(lcProtocol)

#endif // BRINDLOW_PROTOCOL_PROTOCOLLOG_H
