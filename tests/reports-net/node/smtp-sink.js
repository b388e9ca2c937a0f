// A real SMTP server on loopback for the mail tests. Writes what arrives into a folder:
//   protocol.log        every line of every dialogue (client and server)
//   sessions.txt        one line per connection
//   <n>/envelope.txt    "MAIL FROM:<a>" and "RCPT TO:<b>" lines
//   <n>/raw.eml         the message as received
//   <n>/subject.txt, from.txt, text.txt   as mailparser reads them
//   <n>/att-<i>-<name>  each attachment's bytes
//   <n>/done            written last
// Prints "PORT <n>" once it listens.
//
// node smtp-sink.js --out DIR [--key K --cert C] [--auth USER:PASS] [--no-auth]
//                   [--plain-auth] [--reject-rcpt ADDRESS]
'use strict';
const fs = require('fs');
const path = require('path');
const { SMTPServer } = require('smtp-server');
const { simpleParser } = require('mailparser');

const args = process.argv.slice(2);
function option(name) {
    const i = args.indexOf(name);
    return i >= 0 ? args[i + 1] : undefined;
}
const out = option('--out');
const key = option('--key');
const cert = option('--cert');
const auth = option('--auth');
const rejectRcpt = option('--reject-rcpt');
const noAuth = args.includes('--no-auth');
const plainAuth = args.includes('--plain-auth');
fs.mkdirSync(out, { recursive: true });

const protocol = fs.openSync(path.join(out, 'protocol.log'), 'a');
function logLine(...parts) {
    fs.writeSync(protocol, parts.map(String).join(' ') + '\n');
}
const logger = {
    info: logLine, debug: logLine, error: logLine, warn: logLine, trace: logLine, fatal: logLine,
    child() { return logger; },
};

let messages = 0;
const options = {
    logger,
    authOptional: true,
    allowInsecureAuth: plainAuth,
    authMethods: ['LOGIN', 'PLAIN'],
    hideSTARTTLS: !key,
    size: 50 * 1024 * 1024,
    onConnect(session, callback) {
        fs.appendFileSync(path.join(out, 'sessions.txt'), session.id + '\n');
        callback();
    },
    onAuth(credentials, session, callback) {
        if (auth && credentials.username + ':' + credentials.password === auth) {
            return callback(null, { user: credentials.username });
        }
        return callback(new Error('Invalid username or password'));
    },
    onRcptTo(address, session, callback) {
        if (rejectRcpt && address.address === rejectRcpt) {
            const error = new Error('No such user here');
            error.responseCode = 550;
            return callback(error);
        }
        callback();
    },
    onData(stream, session, callback) {
        const chunks = [];
        stream.on('data', (chunk) => chunks.push(chunk));
        stream.on('end', async () => {
            const raw = Buffer.concat(chunks);
            const dir = path.join(out, String(++messages));
            fs.mkdirSync(dir);
            const envelope = ['MAIL FROM:<' + (session.envelope.mailFrom && session.envelope.mailFrom.address) + '>']
                .concat(session.envelope.rcptTo.map((r) => 'RCPT TO:<' + r.address + '>'));
            fs.writeFileSync(path.join(dir, 'envelope.txt'), envelope.join('\n') + '\n');
            fs.writeFileSync(path.join(dir, 'raw.eml'), raw);
            fs.writeFileSync(path.join(dir, 'secure.txt'), session.secure ? 'tls\n' : 'plain\n');
            fs.writeFileSync(path.join(dir, 'user.txt'), (session.user || '') + '\n');
            try {
                const mail = await simpleParser(raw);
                fs.writeFileSync(path.join(dir, 'subject.txt'), mail.subject || '');
                fs.writeFileSync(path.join(dir, 'from.txt'), mail.from ? mail.from.text : '');
                fs.writeFileSync(path.join(dir, 'text.txt'), mail.text || '');
                mail.attachments.forEach((a, i) => {
                    fs.writeFileSync(path.join(dir, 'att-' + i + '-' + a.filename), a.content);
                });
            } catch (e) {
                fs.writeFileSync(path.join(dir, 'parse-error.txt'), String(e));
            }
            fs.writeFileSync(path.join(dir, 'done'), '');
            callback();
        });
    },
};
if (noAuth) {
    // A server without sign-in that says so with 502 (smtp-server itself would say 500).
    const { SMTPConnection } = require('smtp-server/lib/smtp-connection');
    SMTPConnection.prototype.handler_AUTH = function (command, callback) {
        this.send(502, 'Error: command not implemented');
        callback();
    };
}
if (key) {
    options.key = fs.readFileSync(key);
    options.cert = fs.readFileSync(cert);
}

const server = new SMTPServer(options);
server.on('error', (e) => logLine('server error', e.message));
server.listen(0, '127.0.0.1', () => {
    process.stdout.write('PORT ' + server.server.address().port + '\n');
});
// Ends by itself should the test that started it be gone.
setTimeout(() => process.exit(0), 120000).unref();
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
