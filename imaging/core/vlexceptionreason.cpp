/*
 * Rethrows the exception being handled so that typed handlers can word it; bad_alloc is itself a
 * std::exception and must be caught first.
 */
#include "imaging/core/vlexceptionreason.h"

#include <exception>
#include <new>

namespace velbrin {

std::string VLExceptionReason() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return "not enough memory";
    } catch (const std::exception& e) {
        std::string Text = e.what();
        return Text.empty() ? "unexpected failure" : Text;
    } catch (...) {
        return "unexpected failure";
    }
}

}  // namespace velbrin
