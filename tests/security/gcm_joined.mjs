// An independent AES-256-GCM for the cross-check: node's crypto on the joined layout
// (nonce 12 || ciphertext || tag 16).
//   node gcm_joined.mjs seal|open <key hex> <input file> <output file>
import crypto from 'node:crypto';
import fs from 'node:fs';

const [mode, keyHex, input, output] = process.argv.slice(2);
const key = Buffer.from(keyHex, 'hex');
const data = fs.readFileSync(input);

if (mode === 'seal') {
  const nonce = crypto.randomBytes(12);
  const cipher = crypto.createCipheriv('aes-256-gcm', key, nonce);
  const body = Buffer.concat([cipher.update(data), cipher.final()]);
  fs.writeFileSync(output, Buffer.concat([nonce, body, cipher.getAuthTag()]));
} else if (mode === 'open') {
  const decipher = crypto.createDecipheriv('aes-256-gcm', key, data.subarray(0, 12));
  decipher.setAuthTag(data.subarray(data.length - 16));
  const body = data.subarray(12, data.length - 16);
  fs.writeFileSync(output, Buffer.concat([decipher.update(body), decipher.final()]));
} else {
  process.stderr.write('usage: gcm_joined.mjs seal|open <key hex> <input> <output>\n');
  process.exit(2);
}
