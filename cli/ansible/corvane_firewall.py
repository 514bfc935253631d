# Ansible module: a Corvane gateway's firewall as a document says. It runs
# corvane-cli (on the controller: delegate_to localhost) and reads its exit
# statuses: diff says whether the gateway differs, push makes it so, and
# push fails when the gateway undid the change.

DOCUMENTATION = r'''
module: corvane_firewall
short_description: Keep a Corvane gateway's firewall as a .cvn document says
description:
  - Compares the gateway's three chains with the document and, when they
    differ, pushes the document as one change, which the gateway keeps only
    once corvane-cli confirmed it over a new connection.
  - "Runs corvane-cli where the task runs: give C(delegate_to: localhost)."
options:
  gateway:
    description: The gateway, HOST or HOST:PORT.
    required: true
    type: str
  document:
    description: The .cvn document the gateway's firewall should equal.
    required: true
    type: path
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
'''

RETURN = r'''
differences:
  description: The rule-level differences before the run, as corvane-cli diff prints them.
  type: list
  elements: str
  returned: always
'''

from ansible.module_utils.basic import AnsibleModule

UNDONE = 3
NOT_MADE = 4


def run(module, args):
    p = module.params
    command = [p['corvane_cli']] + args + ['--timeout', str(p['timeout'])]
    rc, out, err = module.run_command(command, environ_update={
        'CORVANE_USER': p['user'], 'CORVANE_PASSWORD': p['password']})
    return rc, out, err


def main():
    module = AnsibleModule(
        argument_spec=dict(
            gateway=dict(type='str', required=True),
            document=dict(type='path', required=True),
            user=dict(type='str', required=True),
            password=dict(type='str', required=True, no_log=True),
            state=dict(type='str', default='present', choices=['present']),
            timeout=dict(type='int', default=30),
            corvane_cli=dict(type='path', default='corvane-cli'),
        ),
        supports_check_mode=True,
    )
    p = module.params
    rc, out, err = run(module, ['diff', p['gateway'], p['document']])
    if rc not in (0, 1):
        module.fail_json(msg='could not compare %s with %s: %s' % (
            p['gateway'], p['document'], err.strip() or out.strip()), rc=rc)
    lines = [line for line in out.splitlines() if line]
    result = dict(changed=rc == 1, differences=lines)
    if module._diff and rc == 1:
        result['diff'] = dict(before_header=p['gateway'], after_header=p['document'],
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
