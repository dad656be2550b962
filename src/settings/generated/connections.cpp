/*
 * Converts the proxy, SSH, deployment and run target settings between JSON and C++ records, and
 * their enums between values and names. Each record has a default value, a function from JSON key
 * to field number, a reader that starts from the default and fills one field per number, and a
 * writer that sets the keys by name. The field number ties key function and reader together, so
 * adding or moving a field means changing both, and the writer has to use the same key. Nested
 * records pass through the same read_value and write_value calls as plain fields, which is how
 * deployment settings reach their servers, and servers their mappings.
 */
#include "settings/generated/connections.h"

namespace tarnwick::editor::settings {

// Plain indexing without a range check: the value must be a declared enumerator, and the name
// table must follow the order of the enum.
std::string_view to_text(ProxyMode value) { return kProxyModeNames[static_cast<std::size_t>(value)]; }
// The result is optional because the text may name no mode, so callers have to test it before use.
std::optional<ProxyMode> proxy_mode_from_text(std::string_view text) { return enum_from_text<ProxyMode>(text, kProxyModeNames); }
Read<ProxyMode> read_proxy_mode(const Json& value) { return read_enum<ProxyMode>(value, kProxyModeNames); }

std::string_view to_text(ProxyKind value) { return kProxyKindNames[static_cast<std::size_t>(value)]; }
std::optional<ProxyKind> proxy_kind_from_text(std::string_view text) { return enum_from_text<ProxyKind>(text, kProxyKindNames); }
Read<ProxyKind> read_proxy_kind(const Json& value) { return read_enum<ProxyKind>(value, kProxyKindNames); }

std::string_view to_text(SshAuth value) { return kSshAuthNames[static_cast<std::size_t>(value)]; }
std::optional<SshAuth> ssh_auth_from_text(std::string_view text) { return enum_from_text<SshAuth>(text, kSshAuthNames); }
Read<SshAuth> read_ssh_auth(const Json& value) { return read_enum<SshAuth>(value, kSshAuthNames); }

std::string_view to_text(AutoUpload value) { return kAutoUploadNames[static_cast<std::size_t>(value)]; }
std::optional<AutoUpload> auto_upload_from_text(std::string_view text) { return enum_from_text<AutoUpload>(text, kAutoUploadNames); }
Read<AutoUpload> read_auto_upload(const Json& value) { return read_enum<AutoUpload>(value, kAutoUploadNames); }

std::string_view to_text(DeploymentType value) { return kDeploymentTypeNames[static_cast<std::size_t>(value)]; }
std::optional<DeploymentType> deployment_type_from_text(std::string_view text) { return enum_from_text<DeploymentType>(text, kDeploymentTypeNames); }
Read<DeploymentType> read_deployment_type(const Json& value) { return read_enum<DeploymentType>(value, kDeploymentTypeNames); }

// Empty braces leave every value to the record's own member initialisers, so a default is changed
// there and not here.
ProxySettings default_proxy_settings() { return {}; }
// Gives the number of the field a JSON key stands for. The length picks the group, so a key is
// compared only with names as long as itself, and the match is exact: "port" gives 3, "Port" gives
// 7.
std::size_t proxy_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 4:
            if (key == "mode") return 0;
            if (key == "kind") return 1;
            if (key == "host") return 2;
            if (key == "port") return 3;
            break;
        case 5:
            // The groups go by key length while the numbers go by field, so "login" is 6 although
            // it stands before "noProxy", which is 4.
            if (key == "login") return 6;
            break;
        case 7:
            if (key == "noProxy") return 4;
            break;
        case 12:
            if (key == "authenticate") return 5;
            break;
    }
    // One past the last field, 0 to 6, marks an unknown key. It has to grow with each added field,
    // or the new field's number would also mean unknown.
    return 7;
}
Read<ProxySettings> deserialize_proxy_settings(const Json& value) {
    // Built once, on the first call, and constant afterwards. The key list, the position function
    // and the switch below must number the fields alike, or a value lands in the wrong member.
    static const app::RecordReader::Shape shape{.record = "ProxySettings", .names = kProxySettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &proxy_settings_field_from_str};
    // Called with a field number and that field's JSON. Whatever take reports for the field goes
    // straight back to read_record.
    return read_record(value, shape, default_proxy_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.mode, read_value<ProxyMode>(field));
            case 1: return take(out.kind, read_value<ProxyKind>(field));
            case 2: return take(out.host, read_value<std::string>(field));
            // The 16-bit target bounds the port to 0 through 65535.
            case 3: return take(out.port, read_value<std::uint16_t>(field));
            case 4: return take(out.no_proxy, read_value<std::string>(field));
            case 5: return take(out.authenticate, read_value<bool>(field));
            case 6: return take(out.login, read_value<std::string>(field));
        }
        // A number without a case changes nothing and counts as success.
        return {};
    });
}
// Writes all seven keys, defaults included, so the output does not depend on what the defaults are
// when it is read again.
Json write_value(const ProxySettings& value) {
    Json out = Json::object();
    out["mode"] = write_value(value.mode);
    out["kind"] = write_value(value.kind);
    out["host"] = write_value(value.host);
    out["port"] = write_value(value.port);
    out["noProxy"] = write_value(value.no_proxy);
    out["authenticate"] = write_value(value.authenticate);
    out["login"] = write_value(value.login);
    return out;
}

SshConfiguration default_ssh_configuration() { return {}; }
// Five of the eight keys have four letters, so that group is tried in turn: "auth" is reached
// after four failed comparisons and gives 5.
std::size_t ssh_configuration_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 2:
            if (key == "id") return 0;
            break;
        case 4:
            if (key == "name") return 1;
            if (key == "host") return 2;
            if (key == "port") return 3;
            if (key == "user") return 4;
            if (key == "auth") return 5;
            break;
        case 7:
            if (key == "keyFile") return 6;
            break;
        case 10:
            if (key == "saveSecret") return 7;
            break;
    }
    // Here the fields run from 0 to 7, so 8 is the unknown key.
    return 8;
}
Read<SshConfiguration> deserialize_ssh_configuration(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "SshConfiguration", .names = kSshConfigurationKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &ssh_configuration_field_from_str};
    // Reading begins with a complete default record, so the members that no call touches still
    // hold defined values.
    return read_record(value, shape, default_ssh_configuration(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.id, read_value<std::string>(field));
            case 1: return take(out.name, read_value<std::string>(field));
            case 2: return take(out.host, read_value<std::string>(field));
            // Unlike the proxy port, this one may be unset, and the optional keeps "no port given"
            // apart from any number.
            case 3: return take(out.port, read_value<std::optional<std::uint16_t>>(field));
            case 4: return take(out.user, read_value<std::string>(field));
            case 5: return take(out.auth, read_value<SshAuth>(field));
            case 6: return take(out.key_file, read_value<std::string>(field));
            // Only the flag is part of this record; none of its fields carries the secret itself.
            case 7: return take(out.save_secret, read_value<bool>(field));
        }
        return {};
    });
}
Json write_value(const SshConfiguration& value) {
    Json out = Json::object();
    out["id"] = write_value(value.id);
    out["name"] = write_value(value.name);
    out["host"] = write_value(value.host);
    // The test asks whether a port is present, not whether it is nonzero: 22 writes "port": 22, an
    // empty optional leaves the key out. Dereferencing the optional is valid only behind this
    // test.
    if (value.port) out["port"] = write_value(*value.port);
    out["user"] = write_value(value.user);
    out["auth"] = write_value(value.auth);
    out["keyFile"] = write_value(value.key_file);
    out["saveSecret"] = write_value(value.save_secret);
    return out;
}

SshSettings default_ssh_settings() { return {}; }
// With a single field, 0 is the list and 1 is anything else. A key of the right length still has
// to match: "servers" also has seven letters and gives 1.
std::size_t ssh_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 7:
            if (key == "configs") return 0;
            break;
    }
    return 1;
}
Read<SshSettings> deserialize_ssh_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "SshSettings", .names = kSshSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &ssh_settings_field_from_str};
    return read_record(value, shape, default_ssh_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            // The list is read as one value into one member, so the element type needs its own
            // read_value support.
            case 0: return take(out.configs, read_value<std::vector<SshConfiguration>>(field));
        }
        return {};
    });
}
Json write_value(const SshSettings& value) {
    Json out = Json::object();
    // An empty list is still written under its key, not left out.
    out["configs"] = write_value(value.configs);
    return out;
}

DeploymentMapping default_deployment_mapping() { return {}; }
// The lengths 3, 5 and 10 lead to the fields 2, 0 and 1, so the case order here says nothing about
// the field order.
std::size_t deployment_mapping_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 3:
            if (key == "web") return 2;
            break;
        case 5:
            if (key == "local") return 0;
            break;
        case 10:
            if (key == "deployment") return 1;
            break;
    }
    // Three fields, 0 to 2, make 3 the unknown key.
    return 3;
}
Read<DeploymentMapping> deserialize_deployment_mapping(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "DeploymentMapping", .names = kDeploymentMappingKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &deployment_mapping_field_from_str};
    return read_record(value, shape, default_deployment_mapping(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        // These numbers must stay those of the key function: swapping cases 0 and 1 would put the
        // local path into the deployment member without any error, since both are strings.
        switch (index) {
            case 0: return take(out.local, read_value<std::string>(field));
            case 1: return take(out.deployment, read_value<std::string>(field));
            case 2: return take(out.web, read_value<std::string>(field));
        }
        return {};
    });
}
// Each key must be spelled as in the key function above, or a written value would come back as an
// unknown key.
Json write_value(const DeploymentMapping& value) {
    Json out = Json::object();
    out["local"] = write_value(value.local);
    out["deployment"] = write_value(value.deployment);
    out["web"] = write_value(value.web);
    return out;
}

DeploymentServer default_deployment_server() { return {}; }
// Numbers are private to a record: "id" is 1 here but 0 in the SSH configuration, so one record's
// key function cannot serve another.
std::size_t deployment_server_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 2:
            if (key == "id") return 1;
            break;
        case 4:
            if (key == "kind") return 0;
            if (key == "name") return 2;
            break;
        case 6:
            if (key == "webUrl") return 5;
            break;
        case 8:
            // Both keys have eight letters yet lie apart, "rootPath" at 4 and "mappings" at 6.
            if (key == "rootPath") return 4;
            if (key == "mappings") return 6;
            break;
        case 9:
            if (key == "sshConfig") return 3;
            break;
        case 13:
            if (key == "excludedPaths") return 7;
            break;
    }
    return 8;
}
Read<DeploymentServer> deserialize_deployment_server(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "DeploymentServer", .names = kDeploymentServerKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &deployment_server_field_from_str};
    return read_record(value, shape, default_deployment_server(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.kind, read_value<DeploymentType>(field));
            case 1: return take(out.id, read_value<std::string>(field));
            case 2: return take(out.name, read_value<std::string>(field));
            // Kept as plain text. Nothing here looks it up among the SSH configurations, so code
            // that uses it must cope with a name that leads nowhere.
            case 3: return take(out.ssh_config, read_value<std::string>(field));
            case 4: return take(out.root_path, read_value<std::string>(field));
            case 5: return take(out.web_url, read_value<std::string>(field));
            // Each element is a record of its own, with its own field numbers starting again at 0.
            case 6: return take(out.mappings, read_value<std::vector<DeploymentMapping>>(field));
            case 7: return take(out.excluded_paths, read_value<std::vector<std::string>>(field));
        }
        return {};
    });
}
Json write_value(const DeploymentServer& value) {
    Json out = Json::object();
    out["kind"] = write_value(value.kind);
    out["id"] = write_value(value.id);
    out["name"] = write_value(value.name);
    out["sshConfig"] = write_value(value.ssh_config);
    out["rootPath"] = write_value(value.root_path);
    out["webUrl"] = write_value(value.web_url);
    // The overload for a single mapping supplies the elements, so a key added there appears in
    // every server written.
    out["mappings"] = write_value(value.mappings);
    out["excludedPaths"] = write_value(value.excluded_paths);
    return out;
}

DeploymentSettings default_deployment_settings() { return {}; }
// "servers" and "exclude" share the length 7 but are the first and the last field, 0 and 5. A
// seven-letter key that is neither leaves the switch and gives 6.
std::size_t deployment_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 7:
            if (key == "servers") return 0;
            if (key == "exclude") return 5;
            break;
        case 10:
            if (key == "autoUpload") return 2;
            break;
        case 12:
            if (key == "deleteRemote") return 3;
            break;
        case 13:
            if (key == "defaultServer") return 1;
            break;
        case 18:
            if (key == "preserveTimestamps") return 4;
            break;
    }
    return 6;
}
Read<DeploymentSettings> deserialize_deployment_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "DeploymentSettings", .names = kDeploymentSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &deployment_settings_field_from_str};
    // The fields are taken one at a time and none is checked against another here.
    return read_record(value, shape, default_deployment_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.servers, read_value<std::vector<DeploymentServer>>(field));
            // Read apart from the server list, so it may name a server that the list does not
            // hold; users of the record have to handle that.
            case 1: return take(out.default_server, read_value<std::string>(field));
            case 2: return take(out.auto_upload, read_value<AutoUpload>(field));
            case 3: return take(out.delete_remote, read_value<bool>(field));
            case 4: return take(out.preserve_timestamps, read_value<bool>(field));
            case 5: return take(out.exclude, read_value<std::vector<std::string>>(field));
        }
        return {};
    });
}
// The keys are camel case and the members snake case, as with "deleteRemote" and delete_remote, so
// renaming a member leaves the stored form alone while renaming a key does not.
Json write_value(const DeploymentSettings& value) {
    Json out = Json::object();
    out["servers"] = write_value(value.servers);
    out["defaultServer"] = write_value(value.default_server);
    out["autoUpload"] = write_value(value.auto_upload);
    out["deleteRemote"] = write_value(value.delete_remote);
    out["preserveTimestamps"] = write_value(value.preserve_timestamps);
    out["exclude"] = write_value(value.exclude);
    return out;
}

RunTarget default_run_target() { return {}; }
// "name", "node" and "java" share a length but give 1, 6 and 7. A new four-letter key belongs in
// this group; under another length it would never match.
std::size_t run_target_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 2:
            if (key == "id") return 0;
            break;
        case 4:
            if (key == "name") return 1;
            if (key == "node") return 6;
            if (key == "java") return 7;
            break;
        case 6:
            if (key == "python") return 5;
            break;
        case 9:
            if (key == "sshConfig") return 2;
            break;
        case 11:
            if (key == "projectRoot") return 3;
            break;
        case 13:
            if (key == "syncBeforeRun") return 4;
            break;
    }
    // Fields 0 to 7 leave 8 for keys that are not known.
    return 8;
}
Read<RunTarget> deserialize_run_target(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "RunTarget", .names = kRunTargetKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &run_target_field_from_str};
    return read_record(value, shape, default_run_target(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.id, read_value<std::string>(field));
            case 1: return take(out.name, read_value<std::string>(field));
            case 2: return take(out.ssh_config, read_value<std::string>(field));
            case 3: return take(out.project_root, read_value<std::string>(field));
            // The one field here that is not text; the others are taken as strings with no check
            // of their content at this point.
            case 4: return take(out.sync_before_run, read_value<bool>(field));
            case 5: return take(out.python, read_value<std::string>(field));
            case 6: return take(out.node, read_value<std::string>(field));
            case 7: return take(out.java, read_value<std::string>(field));
        }
        return {};
    });
}
// Works by key and not by number, so reordering the fields leaves this function correct, while a
// new field has to be added here by hand or it is lost on the next write.
Json write_value(const RunTarget& value) {
    Json out = Json::object();
    out["id"] = write_value(value.id);
    out["name"] = write_value(value.name);
    out["sshConfig"] = write_value(value.ssh_config);
    out["projectRoot"] = write_value(value.project_root);
    out["syncBeforeRun"] = write_value(value.sync_before_run);
    out["python"] = write_value(value.python);
    out["node"] = write_value(value.node);
    out["java"] = write_value(value.java);
    return out;
}

}  // namespace tarnwick::editor::settings
