#include "cli/key_command.hpp"

#include "cli/identity.hpp"
#include "identity/signer.hpp"

namespace tavro::cli {

using config::Settings;
using identity::key_fingerprint;
using identity::public_key_line;

Status key_command(const Settings& settings, const Io& io)
{
    // The server plays no part here, so the settings are not validated.
    auto signer = cli_signer(settings);
    if (!signer)
        return std::unexpected(std::move(signer.error()));
    if (auto written = write_out_line(io, shown_out(io, public_key_line(*signer))); !written)
        return written;
    return write_out_line(io, key_fingerprint(signer->public_key));
}

} // namespace tavro::cli
