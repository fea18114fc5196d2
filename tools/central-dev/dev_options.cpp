/*
 * Turns the command line and the environment into one checked DevOptions value, or into a text and
 * exit code for the caller to print. Arguments are first scanned for a secret given in plain text,
 * then parsed by Qt, and then each value is checked and copied into the nested configuration. The
 * first problem found ends the work with a refusal, so a caller never sees half-filled options.
 * Nothing here prints or exits. The steps run from help through basics, credentials, faults and
 * offer to signing, and some depend on that order.
 */
#include "dev_options.h"

#include <QCommandLineParser>
#include <QFile>

namespace {

// Every failed check returns through here, so a refusal has no options, a readable message and
// exit code 2.
DevOptionsOutcome refuse(const QString &message) {
    return {std::nullopt, message, 2};
}

// An integer option within bounds; nullopt when it is not one.
std::optional<qint64> bounded(const QString &text, qint64 low, qint64 high) {
    // The ok flag has to be tested as well as the range: toLongLong gives 0 for text such as
    // "abc", for empty text and for numbers too large for 64 bits, and 0 would pass as a valid
    // port. Both bounds are inclusive.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

} // namespace

// The result has options only on success. Help and success both carry exit code 0, so a caller
// must test options, not the exit code, to know whether to run.
DevOptionsOutcome parseDevOptions(const QStringList &arguments, const QProcessEnvironment &env) {
    // Looked for before anything else, and the value is never repeated back.
    for (const QString &argument : arguments.mid(1)) {
        // This runs on the raw arguments because the parser below does not know --client-secret
        // and would answer with a general unknown-option error. The "=" in the second test keeps
        // --client-secret-file=PATH from matching. The first argument is skipped as the program
        // name.
        if (argument == QLatin1String("--client-secret") ||
            argument.startsWith(QLatin1String("--client-secret=")))
            return refuse(QStringLiteral(
                "--client-secret is not accepted: a process's command line can be read by every "
                "user of this machine. Put the secret in the environment variable "
                "BREVANT_DEV_CLIENT_SECRET, or in a file named by --client-secret-file PATH."));
    }

    // The parser finds options by the names held in the QCommandLineOption objects, so the same
    // objects serve for registering, isSet() and value(). A new option needs three things: its
    // object, an entry in one of the addOptions calls, and code that reads it.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Development Central for the Brevant MDM panel: serves a sample fleet and every endpoint "
        "the panel uses, on 127.0.0.1 only.\n"
        "Control endpoints (same credentials): GET/POST/DELETE /dev/faults (JSON: latency_ms, "
        "status, "
        "body, truncate_json, non_json, corrupt_download, path_prefix, qr_code, wrong_types, "
        "fail_commands), "
        "POST /dev/reset, "
        "GET /dev/log, GET /dev/policies/{policyId} (the exact bytes of the last save)."));
    // Declared as an ordinary option so that the help text can be returned to the caller like any
    // other outcome.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    // An option with a default returns that text from value() when it is not given, so the default
    // passes through the same parsing and range check as typed input. Options declared without one
    // return an empty string instead, which is why their number checks sit behind isSet().
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("TCP port on 127.0.0.1 (default 8000; 0 picks a "
                                                 "free one)."),
                                  QStringLiteral("PORT"), QStringLiteral("8000"));
    // The limit in the help text comes from the same constant as the check further down, so
    // changing SampleFleet::maxDevices keeps both in step.
    const QCommandLineOption devices(
        QStringLiteral("devices"),
        QStringLiteral("Number of sample devices, 0 to %1 (default 200).")
            .arg(SampleFleet::maxDevices),
        QStringLiteral("N"), QStringLiteral("200"));
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("Seed of the sample fleet (default 1)."),
                                  QStringLiteral("S"), QStringLiteral("1"));
    const QCommandLineOption clientId(
        QStringLiteral("client-id"),
        QStringLiteral("Instance client ID (else BREVANT_DEV_CLIENT_ID)."), QStringLiteral("ID"));
    const QCommandLineOption secretFile(
        QStringLiteral("client-secret-file"),
        QStringLiteral("File holding the instance client secret (else BREVANT_DEV_CLIENT_SECRET)."),
        QStringLiteral("PATH"));
    const QCommandLineOption latency(
        QStringLiteral("latency-ms"),
        QStringLiteral("Delay every /api/* reply and download, 0 to %1 ms.")
            .arg(DevFaults::maxLatencyMs),
        QStringLiteral("MS"));
    const QCommandLineOption failStatus(
        QStringLiteral("fail-status"),
        QStringLiteral("Answer every /api/* request with this status (100-599) and an HTML body."),
        QStringLiteral("STATUS"));
    const QCommandLineOption failBody(QStringLiteral("fail-body"),
                                      QStringLiteral("Body of the --fail-status replies."),
                                      QStringLiteral("TEXT"));
    const QCommandLineOption truncate(QStringLiteral("truncate-json"),
                                      QStringLiteral("Cut JSON replies in half."));
    const QCommandLineOption nonJson(QStringLiteral("non-json"),
                                     QStringLiteral("Answer with an HTML page instead of JSON."));
    const QCommandLineOption wrongTypes(
        QStringLiteral("wrong-types"),
        QStringLiteral("Give the devices' nonComplianceDetails, powerManagementEvents, "
                       "securityPosture and applicationReports values of the wrong JSON type."));
    const QCommandLineOption corrupt(
        QStringLiteral("corrupt-download"),
        QStringLiteral("Flip the first byte of the served installer."));
    const QCommandLineOption wrongDigest(
        QStringLiteral("wrong-digest"),
        QStringLiteral("Offer the update with a digest its installer does not have."));
    const QCommandLineOption noSize(
        QStringLiteral("no-size"),
        QStringLiteral("Serve the installer without Content-Length (the offer keeps its "
                       "signed size)."));
    const QCommandLineOption downloadMs(
        QStringLiteral("download-ms"),
        QStringLiteral("Spread the installer's bytes evenly over MS milliseconds, 0 to %1.")
            .arg(DevFaults::maxLatencyMs),
        QStringLiteral("MS"));
    const QCommandLineOption faultPath(
        QStringLiteral("fault-path"),
        QStringLiteral("Apply the faults only to request paths starting with PREFIX."),
        QStringLiteral("PREFIX"));
    const QCommandLineOption qrCode(
        QStringLiteral("qr-code"),
        QStringLiteral("What enrollment tokens carry as \"qr_code\": normal (the provisioning "
                       "payload), none (left out) or numeric (a number)."),
        QStringLiteral("MODE"));
    const QCommandLineOption offerFile(QStringLiteral("offer-file"),
                                       QStringLiteral("Installer to offer as a panel update."),
                                       QStringLiteral("PATH"));
    const QCommandLineOption offerBuild(QStringLiteral("offer-build"),
                                        QStringLiteral("Build number of the offered update."),
                                        QStringLiteral("B"));
    const QCommandLineOption offerVersion(QStringLiteral("offer-version"),
                                          QStringLiteral("Version text of the offered update."),
                                          QStringLiteral("V"));
    const QCommandLineOption offerNotes(QStringLiteral("offer-notes"),
                                        QStringLiteral("Release notes of the offered update."),
                                        QStringLiteral("TEXT"));
    const QCommandLineOption offerMandatory(QStringLiteral("offer-mandatory"),
                                            QStringLiteral("Mark the offered update mandatory."));
    const QCommandLineOption offerAnyBuild(
        QStringLiteral("offer-any-build"),
        QStringLiteral("Offer the update whatever build the panel says it runs."));
    const QCommandLineOption signingKey(
        QStringLiteral("signing-key"),
        QStringLiteral("Sign offers with this key (base64 Ed25519 seed; scripts/build makes "
                       "build/update-signing.key). Without it offers are unsigned. "
                       "--sign FILE with --signing-key, --offer-build and --offer-version prints "
                       "the signature of FILE's offer and exits."),
        QStringLiteral("KEY"));
    const QCommandLineOption signatureFault(
        QStringLiteral("signature-fault"),
        QStringLiteral("What offers carry as \"signature\": normal, none, other-build or "
                       "other-digest (signed over build + 1 or another digest)."),
        QStringLiteral("MODE"));
    const QCommandLineOption noAppReports(
        QStringLiteral("no-app-reports"),
        QStringLiteral("Leave the devices' applicationReports out, as for a policy that does not "
                       "ask for them (a fleet reply about a third of the size)."));
    const QCommandLineOption models(
        QStringLiteral("models"),
        QStringLiteral("For benchmarks: N distinct device models (\"Model 0\" …), 1 to 200000."),
        QStringLiteral("N"));
    const QCommandLineOption versions(
        QStringLiteral("versions"),
        QStringLiteral("For benchmarks: N distinct Android versions (1 … N), 1 to 200000."),
        QStringLiteral("N"));
    const QCommandLineOption failCommands(
        QStringLiteral("fail-commands"),
        QStringLiteral("Fraction of the devices, 0 to 1, whose commands and wipes are refused "
                       "with 503 (the same devices every run: picked by a hash of the ID)."),
        QStringLiteral("FRACTION"));
    const QCommandLineOption quiet(QStringLiteral("quiet"),
                                   QStringLiteral("Do not log requests on standard error."));
    // An option missing from these lists makes parse() reject it as unknown, even though its
    // object exists.
    parser.addOptions({help,         port,       devices,        seed,      clientId,  secretFile,
                       latency,      failStatus, failBody,       truncate,  nonJson,   corrupt,
                       wrongDigest,  noSize,     downloadMs,     faultPath, offerFile, offerBuild,
                       offerVersion, offerNotes, offerMandatory, quiet});
    parser.addOptions(
        {qrCode, wrongTypes, offerAnyBuild, signingKey, signatureFault, failCommands});
    parser.addOptions({noAppReports, models, versions});

    // parse() reports errors through its return value, whereas process() would print them and end
    // the program. It fails on unknown options and on a missing value, and it comes before the
    // help test, so --help beside an unknown option is still refused.
    if (!parser.parse(arguments))
        return refuse(parser.errorText());
    // Answered before any value or credential is checked, so help works with no environment set
    // up.
    if (parser.isSet(help))
        return {std::nullopt, parser.helpText(), 0};
    // No option-free arguments are accepted. A flag given a separate word, as in "--quiet yes",
    // leaves "yes" over and is refused here instead of being silently ignored.
    if (!parser.positionalArguments().isEmpty())
        return refuse(
            QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().first()));

    DevOptions options;
    // A reference into options, as faults is further down, so that writes through it land in the
    // value returned at the end.
    DevCentralConfig &config = options.config;

    // The range is what makes the cast to quint16 lossless: 65535 is the largest value that fits,
    // and 65536 would wrap to 0.
    const auto portValue = bounded(parser.value(port), 0, 65535);
    if (!portValue)
        return refuse(QStringLiteral("--port must be an integer from 0 to 65535."));
    options.port = quint16(*portValue);
    const auto count = bounded(parser.value(devices), 0, SampleFleet::maxDevices);
    if (!count)
        return refuse(QStringLiteral("--devices must be an integer from 0 to %1.")
                          .arg(SampleFleet::maxDevices));
    config.deviceCount = int(*count);
    bool seedOk = false;
    // Read as unsigned 64-bit and not through bounded(), whose signed type would reject the upper
    // half of the seed range, from 9223372036854775808 up.
    config.seed = parser.value(seed).toULongLong(&seedOk);
    if (!seedOk)
        return refuse(QStringLiteral("--seed must be a non-negative integer."));

    // Credentials: the options first, then the environment.
    config.clientId = parser.isSet(clientId) ? parser.value(clientId)
                                             : env.value(QStringLiteral("BREVANT_DEV_CLIENT_ID"));
    // Naming a file rules the environment out altogether: an unreadable or empty file is a refusal
    // and does not fall back to BREVANT_DEV_CLIENT_SECRET.
    if (parser.isSet(secretFile)) {
        QFile file(parser.value(secretFile));
        if (!file.open(QIODevice::ReadOnly))
            return refuse(QStringLiteral("Cannot read the --client-secret-file %1: %2")
                              .arg(file.fileName(), file.errorString()));
        config.clientSecret = file.readAll();
        // Editors and echo end a file with a line break that is not part of the secret. "abc\r\n"
        // loses "\n", then "\r", and becomes "abc"; spaces and inner line breaks stay. The
        // emptiness test comes after this, so a file with nothing but line breaks counts as empty.
        while (config.clientSecret.endsWith('\n') || config.clientSecret.endsWith('\r'))
            config.clientSecret.chop(1);
        if (config.clientSecret.isEmpty())
            return refuse(
                QStringLiteral("The --client-secret-file %1 is empty.").arg(file.fileName()));
    } else {
        config.clientSecret = env.value(QStringLiteral("BREVANT_DEV_CLIENT_SECRET")).toUtf8();
    }
    // Covers both sources at once. An explicit but empty --client-id also ends here, since the
    // environment is consulted only when the option is absent.
    if (config.clientId.isEmpty() || config.clientSecret.isEmpty())
        return refuse(QStringLiteral(
            "No instance credentials configured. Set BREVANT_DEV_CLIENT_ID and "
            "BREVANT_DEV_CLIENT_SECRET, or pass --client-id ID and --client-secret-file PATH."));

    DevFaults &faults = config.faults;
    // Optional numbers are stored only when given; otherwise the field keeps the default from its
    // own declaration.
    if (parser.isSet(latency)) {
        const auto ms = bounded(parser.value(latency), 0, DevFaults::maxLatencyMs);
        if (!ms)
            return refuse(QStringLiteral("--latency-ms must be an integer from 0 to %1.")
                              .arg(DevFaults::maxLatencyMs));
        faults.latencyMs = int(*ms);
    }
    if (parser.isSet(failStatus)) {
        const auto status = bounded(parser.value(failStatus), 100, 599);
        if (!status)
            return refuse(QStringLiteral("--fail-status must be an integer from 100 to 599."));
        faults.status = int(*status);
    }
    // A fraction is not an integer, so it is parsed as a double here. Both ends are allowed: 0
    // selects no device and 1 selects them all.
    if (parser.isSet(failCommands)) {
        bool ok = false;
        const double fraction = parser.value(failCommands).toDouble(&ok);
        if (!ok || fraction < 0 || fraction > 1)
            return refuse(QStringLiteral("--fail-commands must be a number from 0 to 1."));
        faults.failCommands = fraction;
    }
    // Copied without a check: an option that was not given yields an empty body, and each flag
    // becomes true only if present. A --fail-body without --fail-status is accepted and stored as
    // well.
    faults.body = parser.value(failBody).toUtf8();
    faults.truncateJson = parser.isSet(truncate);
    faults.nonJson = parser.isSet(nonJson);
    faults.wrongTypes = parser.isSet(wrongTypes);
    faults.corruptDownload = parser.isSet(corrupt);
    faults.wrongDigest = parser.isSet(wrongDigest);
    faults.noSize = parser.isSet(noSize);
    // Shares its upper limit with --latency-ms, although the two are stored in separate fields and
    // can be combined.
    if (parser.isSet(downloadMs)) {
        const auto ms = bounded(parser.value(downloadMs), 0, DevFaults::maxLatencyMs);
        if (!ms)
            return refuse(QStringLiteral("--download-ms must be an integer from 0 to %1.")
                              .arg(DevFaults::maxLatencyMs));
        faults.downloadMs = int(*ms);
    }
    faults.pathPrefix = parser.value(faultPath);
    if (parser.isSet(qrCode)) {
        // The accepted words come from DevFaults, so a mode added there is accepted and listed in
        // the message without a change here. The match is exact, so "None" is refused where "none"
        // is accepted.
        if (!DevFaults::qrCodeModes().contains(parser.value(qrCode)))
            return refuse(QStringLiteral("--qr-code must be one of: %1.")
                              .arg(DevFaults::qrCodeModes().join(QStringLiteral(", "))));
        faults.qrCode = parser.value(qrCode);
    }

    // Any one of these three options asks for an offer, and then all three are required.
    // --offer-notes and --offer-mandatory do not count: on their own they are parsed but create no
    // offer.
    const bool anyOffer =
        parser.isSet(offerFile) || parser.isSet(offerBuild) || parser.isSet(offerVersion);
    if (anyOffer) {
        if (!parser.isSet(offerFile) || !parser.isSet(offerBuild) || !parser.isSet(offerVersion))
            return refuse(QStringLiteral(
                "An update offer needs --offer-file, --offer-build and --offer-version together."));
        // The lower bound of 1 refuses 0 and negative builds, and the upper one keeps the number
        // within the range of an int.
        const auto build = bounded(parser.value(offerBuild), 1, std::numeric_limits<int>::max());
        if (!build)
            return refuse(QStringLiteral("--offer-build must be a positive integer."));
        QString error;
        // The file is loaded now, so a bad path shows up as a refusal with the loader's own text
        // before the server starts.
        config.offer = DevUpdateOffer::load(parser.value(offerFile), *build,
                                            parser.value(offerVersion), &error);
        if (!config.offer)
            return refuse(error);
        // Set only after the test above, because there is nothing to write to until the load has
        // succeeded.
        config.offer->notes = parser.value(offerNotes);
        config.offer->mandatory = parser.isSet(offerMandatory);
    }
    // Stored even without an offer. The next line inverts its flag: reports are on unless
    // --no-app-reports is given.
    config.offerToAnyBuild = parser.isSet(offerAnyBuild);
    config.appReports = !parser.isSet(noAppReports);
    // Both options follow the same rule, so each is paired with a pointer to the field it fills.
    // An absent option leaves its field untouched, while "--models 0" is refused because the range
    // starts at 1. The option's first name supplies the text of the message.
    for (const auto &[option, target] : {std::pair{&models, &config.variety.models},
                                         std::pair{&versions, &config.variety.versions}}) {
        if (!parser.isSet(*option))
            continue;
        const auto n = bounded(parser.value(*option), 1, SampleFleet::maxDevices);
        if (!n)
            return refuse(QStringLiteral("--%1 must be an integer from 1 to %2.")
                              .arg(option->names().constFirst())
                              .arg(SampleFleet::maxDevices));
        *target = int(*n);
    }
    // Replaces the whole signing object, including its fault mode, so this must stay ahead of the
    // --signature-fault block. In the reverse order a chosen fault would be lost whenever a key is
    // also given.
    if (parser.isSet(signingKey)) {
        QString error;
        const std::optional<DevSigning> signing =
            DevSigning::fromKeyFile(parser.value(signingKey), &error);
        if (!signing)
            return refuse(error);
        config.signing = *signing;
    }
    // Works without a key too: the mode is recorded, but DevSigning::sign still returns an empty
    // signature when no key was loaded.
    if (parser.isSet(signatureFault)) {
        if (!DevSigning::faultModes().contains(parser.value(signatureFault)))
            return refuse(QStringLiteral("--signature-fault must be one of: %1.")
                              .arg(DevSigning::faultModes().join(QStringLiteral(", "))));
        config.signing.fault = parser.value(signatureFault);
    }
    config.logRequests = !parser.isSet(quiet);
    // The empty message and code 0 go with filled options, the one outcome that lets the caller
    // start the server.
    return {options, {}, 0};
}
