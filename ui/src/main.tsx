// Entry of the page script: renders the page shell into the element "root".
import { render } from 'preact';
import { PageShell } from './PageShell';
import '../style.css';

render(<PageShell />, document.getElementById('root')!);
