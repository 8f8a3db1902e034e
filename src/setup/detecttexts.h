#ifndef BRINDLOW_SETUP_DETECTTEXTS_H
#define BRINDLOW_SETUP_DETECTTEXTS_H

#include <QString>

// Texts the motor detections share.
namespace DetectTexts {

// What a detection says when its current was held at the user's limit and
// the motor did not spin up. Fixed text, not translated.
QString heldAtLimit(double limit);

// What a step or a detection says when the controller it waited for did
// not answer in time: "No answer from <who>". Translated.
QString noAnswerFrom(const QString &who);

// The reason text of a whole-detection result code below 0.
QString resultCodeText(int code, double heldLimit);

} // namespace DetectTexts

#endif // BRINDLOW_SETUP_DETECTTEXTS_H
