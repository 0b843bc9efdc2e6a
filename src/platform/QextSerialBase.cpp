#include "platform/QextSerialBase.h"

QextSerialBase::QextSerialBase(const QString& name, QueryMode mode)
    : port_(name), mode_(mode)
{
}
