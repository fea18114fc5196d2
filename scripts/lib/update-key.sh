# The self-update's release key of a build tree: a key pair made once, the private key (the base64
# 32-byte Ed25519 seed) kept in the build folder only, mode 0600, and the public key built into the
# panel. The development Central signs its offers with it.
#   update_public_key DIR   makes DIR/update-signing.key when missing; prints the base64 public key
update_public_key() {
    local dir=$1 key=$1/update-signing.key
    mkdir -p "$dir"
    if [ ! -s "$key" ]; then
        (umask 077 && openssl genpkey -algorithm ed25519 -outform DER | tail -c 32 | base64 >"$key.new")
        mv -f "$key.new" "$key"
    fi
    chmod 600 "$key"
    (printf '\x30\x2e\x02\x01\x00\x30\x05\x06\x03\x2b\x65\x70\x04\x22\x04\x20' && base64 -d "$key") |
        openssl pkey -inform DER -pubout -outform DER | tail -c 32 | base64
}
