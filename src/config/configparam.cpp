/*
 * Supplies the two ways a record is overwritten in place: move assignment, which exchanges strings
 * and copies numbers, and a reset that is built on it.
 */
#include "config/configparam.h"

#include <utility>

ConfigParam &ConfigParam::operator=(ConfigParam &&other) noexcept
{
    // Strings are swapped rather than stolen so that the source stays a
    // valid, fully usable record.
    type = other.type;
    longName.swap(other.longName);
    description.swap(other.description);
    cDefine.swap(other.cDefine);
    valDouble = other.valDouble;
    valInt = other.valInt;
    valString.swap(other.valString);
    enumNames.swap(other.enumNames);
    maxDouble = other.maxDouble;
    minDouble = other.minDouble;
    stepDouble = other.stepDouble;
    editorDecimalsDouble = other.editorDecimalsDouble;
    maxInt = other.maxInt;
    minInt = other.minInt;
    stepInt = other.stepInt;
    maxLen = other.maxLen;
    vTx = other.vTx;
    vTxDoubleScale = other.vTxDoubleScale;
    suffix.swap(other.suffix);
    editorScale = other.editorScale;
    editAsPercentage = other.editAsPercentage;
    showDisplay = other.showDisplay;
    transmittable = other.transmittable;
    readOnly = other.readOnly;
    return *this;
}

void ConfigParam::reset()
{
    // The assignment below swaps valString into the temporary, which destroys it, so the text is
    // set aside first and put back afterwards. All other fields end at their in-class defaults,
    // for example maxInt 99 and transmittable true.
    QString keep = std::move(valString);
    *this = ConfigParam();
    valString = std::move(keep);
}
