/*
 * Rethrows the exception being handled to sort it by type; without one, the program terminates.
 */
#include "toolkit/Exceptions.h"

QString CurrentExceptionMessage(const QString& unknown)
{
    try {
        throw;
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return unknown;
    }
}
