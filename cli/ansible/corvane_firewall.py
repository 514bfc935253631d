# Ansible module: a Corvane gateway's firewall as a document says, or as
# chains given inline (which corvane-cli writes into a document first). It
# runs corvane-cli (on the controller: delegate_to localhost) and reads its
# exit statuses: diff says whether the gateway differs, push makes it so,
# and push fails when the gateway undid the change.

DOCUMENTATION = r'''
module: corvane_firewall
short_description: Keep a Corvane gateway's firewall as a .cvn document or inline chains say
description:
  - Compares the gateway's three chains with the document and, when they
    differ, pushes the document as one change, which the gateway keeps only
    once corvane-cli confirmed it over a new connection.
  - Instead of a document, O(chains) gives the firewall inline; corvane-cli
    builds the document from it with the checks of C(corvane-cli add).
  - "Runs corvane-cli where the task runs: give C(delegate_to: localhost)."
options:
  gateway:
    description: The gateway, HOST or HOST:PORT.
    required: true
    type: str
  document:
    description: The .cvn document the gateway's firewall should equal.
      One of O(document) and O(chains) is required.
    type: path
  chains:
    description:
      - The whole firewall inline, by chain (C(forward), C(output), C(input)).
        A chain left out is empty with the policy C(accept), as in a new
        document.
      - Each chain has a O(chains.policy) and a list of O(chains.rules) in
        their order. A rule's keys are the options of C(corvane-cli add)
        without their dashes (C(src), C(src-host), C(dst), C(dst-host),
        C(proto), C(src-service), C(dst-service), C(action)), with their
        values as that command takes them; C(_) may stand for C(-). A rule
        without C(action) takes the chain's policy.
    type: dict
  user:
    description: The user to log in as.
    required: true
    type: str
  password:
    description: The user's password; never logged.
    required: true
    type: str
  state:
    description: C(present) makes the firewall equal the document.
    choices: [present]
    default: present
    type: str
  fingerprint:
    description:
      - The gateway's key, as C(corvaned --fingerprint) prints it there
        (C(SHA256:...)); a gateway showing another key fails its host. Once
        it matched, the key is kept as trusted.
    type: str
  accept_new:
    description:
      - Trusts a gateway's key on first use (corvane-cli C(--accept-new));
        a key that changed later still fails the host. Without this or
        O(fingerprint) an unknown gateway fails its host.
    type: bool
    default: false
  timeout:
    description: Seconds to wait for each answer of the gateway.
    type: int
    default: 30
  corvane_cli:
    description: The corvane-cli program.
    type: path
    default: corvane-cli
'''

EXAMPLES = r'''
- name: The edge gateways' firewall
  corvane_firewall:
    gateway: "{{ inventory_hostname }}"
    document: files/edge.cvn
    user: admin
    password: "{{ corvane_password }}"
  delegate_to: localhost

- name: The same inline
  corvane_firewall:
    gateway: "{{ inventory_hostname }}"
    user: admin
    password: "{{ corvane_password }}"
    chains:
      input:
        policy: block
        rules:
          - {src: 10.0.0.0/A, proto: tcp, dst-service: ssh, action: accept}
          - {proto: icmp, action: accept}
      forward:
        policy: accept
        rules:
          - {src: 10.0.0.0/A, action: convert}
  delegate_to: localhost
'''

RETURN = r'''
differences:
  description: The rule-level differences before the run, as corvane-cli diff prints them.
  type: list
  elements: str
  returned: always
'''

import os

from ansible.module_utils.basic import AnsibleModule

UNDONE = 3
NOT_MADE = 4


def run(module, args):
    p = module.params
    command = [p['corvane_cli']] + args + ['--timeout', str(p['timeout'])]
    if p['fingerprint']:
        command += ['--fingerprint', p['fingerprint']]
    if p['accept_new']:
        command.append('--accept-new')
    rc, out, err = module.run_command(command, environ_update={
        'CORVANE_USER': p['user'], 'CORVANE_PASSWORD': p['password']})
    return rc, out, err


CHAINS = ('forward', 'output', 'input')
RULE_KEYS = ('src', 'src-host', 'dst', 'dst-host', 'proto', 'src-service', 'dst-service',
             'action')


def fail_usage(module, msg):
    module.fail_json(msg='chains: ' + msg)


def write_document(module, chains, path):
    """The inline chains as a document at path, through corvane-cli add and policy."""
    if not isinstance(chains, dict):
        fail_usage(module, 'a mapping of chain names to their policy and rules')
    for name in chains:
        if name not in CHAINS:
            fail_usage(module, '%r is no chain: forward, output or input' % name)
    steps = []
    for name in CHAINS:
        chain = chains.get(name) or {}
        if not isinstance(chain, dict) or set(chain) - {'policy', 'rules'}:
            fail_usage(module, '%s takes policy and rules' % name)
        # The policy first: a rule without action takes it.
        steps.append(['policy', path, name, str(chain.get('policy', 'accept'))])
        rules = chain.get('rules') or []
        if not isinstance(rules, list):
            fail_usage(module, '%s: rules is a list' % name)
        for n, rule in enumerate(rules, 1):
            if not isinstance(rule, dict):
                fail_usage(module, '%s rule %d: a mapping of add options' % (name, n))
            args = ['add', path, name]
            for key, value in rule.items():
                option = str(key).replace('_', '-')
                if option not in RULE_KEYS:
                    fail_usage(module, '%s rule %d: %r is no option of corvane-cli add' % (
                        name, n, key))
                args += ['--' + option, str(value)]
            steps.append(args)
    for args in steps:
        rc, out, err = module.run_command([module.params['corvane_cli']] + args + ['--quiet'])
        if rc != 0:
            fail_usage(module, ' '.join(args[2:3]) + ': ' + (err.strip() or out.strip()))


def main():
    module = AnsibleModule(
        argument_spec=dict(
            gateway=dict(type='str', required=True),
            document=dict(type='path'),
            chains=dict(type='dict'),
            user=dict(type='str', required=True),
            password=dict(type='str', required=True, no_log=True),
            state=dict(type='str', default='present', choices=['present']),
            fingerprint=dict(type='str'),
            accept_new=dict(type='bool', default=False),
            timeout=dict(type='int', default=30),
            corvane_cli=dict(type='path', default='corvane-cli'),
        ),
        supports_check_mode=True,
        required_one_of=[('document', 'chains')],
        mutually_exclusive=[('document', 'chains')],
    )
    p = module.params
    if p['chains'] is not None:
        # Built afresh each run, in the module's own temporary folder; the
        # name tells corvane-cli that it is a document.
        p['document'] = os.path.join(module.tmpdir, 'inline.cvn')
        write_document(module, p['chains'], p['document'])
    label = p['document'] if p['chains'] is None else 'chains'
    rc, out, err = run(module, ['diff', p['gateway'], p['document']])
    if rc not in (0, 1):
        module.fail_json(msg='could not compare %s with %s: %s' % (
            p['gateway'], label, err.strip() or out.strip()), rc=rc)
    lines = [line for line in out.splitlines() if line]
    result = dict(changed=rc == 1, differences=lines)
    if module._diff and rc == 1:
        result['diff'] = dict(before_header=p['gateway'], after_header=label,
                              prepared='\n'.join(lines) + '\n')
    if rc == 0 or module.check_mode:
        module.exit_json(**result)
    rc, out, err = run(module, ['push', p['document'], p['gateway'], '--quiet'])
    if rc == UNDONE:
        module.fail_json(msg='the gateway undid the change: ' + err.strip(), rc=rc, **result)
    if rc == NOT_MADE:
        module.fail_json(msg='the gateway did not make the change: ' + err.strip(), rc=rc, **result)
    if rc != 0:
        module.fail_json(msg='the push failed: ' + (err.strip() or out.strip()), rc=rc, **result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
